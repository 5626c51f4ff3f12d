#ifndef RAWPEER_H
#define RAWPEER_H

#include <QByteArray>
#include <QString>

// A scanner on a plain loopback socket, for what QTcpSocket does not offer:
// every send its own segment, a half-close, a reset, a socket made before it
// connects. Blocking calls with finite limits, from the test thread.
class RawPeer
{
public:
    RawPeer() = default;
    ~RawPeer();

    // Makes the socket without connecting it; connectTo() makes one itself.
    bool create();
    bool connectTo(quint16 port);
    bool send(const QByteArray &bytes);
    // Sends no more but still reads, as a scanner that shuts down its side.
    void halfClose();
    // Ends the connection with a reset instead of an orderly close.
    void reset();
    void close();

    // Reads until the server ends the connection or `limitMs` pass; true
    // when it ended.
    bool waitUntilClosed(int limitMs);
    quint16 localPort() const; // 0 before it connects
    QByteArray received() const { return bytes; }
    bool endedByReset() const { return resetSeen; }
    QString errorString() const;

private:
    Q_DISABLE_COPY(RawPeer)

    int descriptor = -1;
    int lastError = 0;
    bool resetSeen = false;
    QByteArray bytes;
};

#endif // RAWPEER_H

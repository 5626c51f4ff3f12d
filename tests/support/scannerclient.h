#ifndef SCANNERCLIENT_H
#define SCANNERCLIENT_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QTcpSocket>

// One scanner on a loopback connection, driven with blocking calls from the
// test thread. Its clock starts when it connects and again when it sends, so
// the times of an answer are measured from the moment its bytes left.
class ScannerClient
{
public:
    bool connectTo(quint16 port);
    quint16 localPort() const { return socket.localPort(); }
    QString errorString() const { return socket.errorString(); }

    bool send(const QByteArray &bytes);
    void close() { socket.abort(); }
    // Closes its side in order, after what it sent.
    void finish() { socket.disconnectFromHost(); }

    // Waits up to `waitMs` for bytes or the server's close and takes what came.
    void poll(int waitMs);
    // Polls until the server has closed the connection or `limitMs` passed.
    bool waitUntilClosed(int limitMs);

    bool closedByServer() const { return closedAt >= 0; }
    QByteArray received() const { return bytes; }
    qint64 msSinceSent() const { return clock.elapsed(); }
    qint64 msToFirstByte() const { return firstByteAt; } // -1 when nothing came

private:
    QTcpSocket socket;
    QElapsedTimer clock;
    QByteArray bytes;
    qint64 firstByteAt = -1;
    qint64 closedAt = -1;
};

#endif // SCANNERCLIENT_H

#ifndef CONNECTIONSOCKET_H
#define CONNECTIONSOCKET_H

#include <QHostAddress>
#include <QIODevice>

// One accepted TCP connection, served with plain system calls on its
// descriptor from the thread that reads and writes it: no socket engine, no
// notifiers, no buffers of its own. Reads take what the system holds;
// writes go to the system whole or fail.
//
// Created, used and deleted on one event thread; it owns the descriptor and
// closes it when it is deleted.
class ConnectionSocket : public QIODevice
{
    Q_OBJECT

public:
    // How long a write waits for room in a full send buffer, in all.
    static constexpr int WriteTimeoutMs = 1000;

    // Takes over `descriptor`; open for reading and writing unless it is -1.
    explicit ConnectionSocket(qintptr descriptor);
    ~ConnectionSocket() override;

    // Taken when the connection was adopted: null (port 0) when the peer had
    // gone already.
    QHostAddress peerAddress() const { return peer; }
    quint16 peerPort() const { return port; }

    // False once the peer closed or reset the connection, or a call failed.
    bool isConnected() const { return connected; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override { return 0; }
    // False at once when nothing more can come: the peer closed or reset.
    bool waitForReadyRead(int msecs) override;
    bool waitForBytesWritten(int msecs) override;
    // Reads and drops what the peer sent and nobody read, then closes the
    // descriptor: unread bytes would turn the close into a reset, which can
    // overtake the answer.
    void close() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    Q_DISABLE_COPY(ConnectionSocket)

    // Waits until the descriptor can be read (or written) or `msecs` pass;
    // false on the time-out or an error.
    bool waitFor(bool forWrite, int msecs);
    void fail(int error);

    qintptr descriptor;
    QHostAddress peer;
    quint16 port = 0;
    bool connected = false;
};

#endif // CONNECTIONSOCKET_H

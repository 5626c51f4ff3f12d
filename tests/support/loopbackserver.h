#ifndef LOOPBACKSERVER_H
#define LOOPBACKSERVER_H

#include <QTcpServer>
#include <QTcpSocket>

// One scanner connection over loopback on a free port: the test writes and
// reads through client(); the accepted descriptor is left for an event
// thread to adopt, as the real server does.
class LoopbackServer : public QTcpServer
{
public:
    LoopbackServer();
    ~LoopbackServer() override;

    // Listens on a free port, connects the client and waits for the accept.
    bool open();

    QTcpSocket &client() { return peer; }

    // Hands the accepted descriptor over; whoever takes it closes it.
    qintptr takeDescriptor();

    // Bytes that wait, not yet read, on the accepted side (-1 when unknown).
    qint64 pendingOnAcceptedSide() const;

    // Writes `bytes` from the client and lets them leave the client.
    bool send(const QByteArray &bytes);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QTcpSocket peer;
    qintptr descriptor = -1;
    bool taken = false;
};

#endif // LOOPBACKSERVER_H

/*
 * Runs a small TCP server whose accept loop treats connections as the chosen behaviour says.
 * listen() starts the thread and blocks on a semaphore until run() has stored the port; the
 * destructor sets a stop flag and joins.
 */
#include "fakeanswerserver.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {
// An idle accept loop looks at the stop flag again after this time at the latest, which bounds how
// long the destructor waits.
constexpr int WaitMs = 50;
constexpr int RequestWaitMs = 2000;
}

FakeAnswerServer::FakeAnswerServer(Behaviour behaviour, const QByteArray &answer)
    : behaviour(behaviour),
      answer(answer)
{
}

FakeAnswerServer::~FakeAnswerServer()
{
    // The join must come before the members go, because run() still reads them.
    stopRequested.store(true);
    wait();
}

quint16 FakeAnswerServer::listen()
{
    start();
    if (!ready.tryAcquire(1, 10000))
        return 0;
    return quint16(port.load());
}

void FakeAnswerServer::run()
{
    QTcpServer server;
    if (server.listen(QHostAddress::LocalHost, 0))
        port.store(server.serverPort());
    // Released after a failed listen too, so that listen() returns 0 at once instead of after ten
    // seconds.
    ready.release();
    if (port.load() == 0)
        return;

    std::vector<std::unique_ptr<QTcpSocket>> silent;
    while (!stopRequested.load()) {
        server.waitForNewConnection(WaitMs);
        while (QTcpSocket *accepted = server.nextPendingConnection()) {
            std::unique_ptr<QTcpSocket> socket(accepted);
            // Without this the server, as parent, would own the socket as well as the unique_ptr.
            socket->setParent(nullptr);
            acceptedCount.fetch_add(1);
            switch (behaviour) {
            case CloseAtOnce:
                socket->close();
                break;
            case StaySilent:
                silent.push_back(std::move(socket));
                break;
            case Answer:
            case AnswerAndHold:
                // Read the whole request first: closing with unread bytes
                // would reset the connection and could drop the answer.
                if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(RequestWaitMs))
                    socket->readAll();
                socket->write(answer);
                socket->waitForBytesWritten(RequestWaitMs);
                if (behaviour == AnswerAndHold) {
                    silent.push_back(std::move(socket));
                    break;
                }
                socket->disconnectFromHost();
                if (socket->state() != QAbstractSocket::UnconnectedState)
                    socket->waitForDisconnected(RequestWaitMs);
                break;
            }
        }
    }
}

/*
 * Runs a test step on its own thread between adopting a socket descriptor and flushing and closing
 * that socket.
 */
#include "harnessthread.h"

#include <QTcpSocket>

namespace {
constexpr int FlushTimeoutMs = 5000;
}

HarnessThread::HarnessThread(qintptr socketDescriptor, StringQueue *logQueue, Step work,
                             TagActionTable *tagTable)
    : OvdEventThread(socketDescriptor, tagTable, nullptr),
      step(std::move(work))
{
    setLogQueue(logQueue);
}

void HarnessThread::run()
{
    // The step runs from a local copy, since the member may be destroyed while the step is still
    // waiting.
    const Step work = step;
    auto *connection = new QTcpSocket;
    connection->setSocketDescriptor(socketDescriptor);
    socket = connection;
    started.store(true);

    work(*this);

    // From here on only locals: the object may be inside its destructor.
    connection->waitForBytesWritten(FlushTimeoutMs);
    connection->disconnectFromHost();
    // waitForDisconnected() prints a warning for a socket that is already unconnected.
    if (connection->state() != QAbstractSocket::UnconnectedState)
        connection->waitForDisconnected(FlushTimeoutMs);
    delete connection;
}

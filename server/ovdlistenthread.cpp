#include "ovdlistenthread.h"
#include "ovdserver.h"
#include "socketdescriptor.h"
#include "stringqueue.h"

namespace {
constexpr int AcceptWaitMs = 100;
}

OvdListenThread::OvdListenThread(const QString &address, quint16 port, TagActionTable *tagTable,
                                 EventQueue *eventQueue, QObject *parent)
    : QThread(parent),
      port(port),
      tcpServer(new OvdServer(tagTable, eventQueue))
{
    listenAddress.setAddress(address);
    // listen() creates the server's socket engine as its child in the listener
    // thread, so the server must live there and cannot be our QObject child.
    tcpServer->moveToThread(this);
}

OvdListenThread::~OvdListenThread()
{
    if (isRunning()) {
        stopRequested.store(true);
        wait();
    }
    delete tcpServer;
}

void OvdListenThread::run()
{
    if (!tcpServer->listen(listenAddress, port)) {
        const QString error = tcpServer->errorString();
        listenOutcome.setFailed(error);
        if (logQueue)
            logQueue->writeLog(QStringLiteral("SRV: Listen error '%1'").arg(error));
        return;
    }
    // A burst of scanners would otherwise overflow the fixed backlog of 50.
    raiseListenBacklog(tcpServer->socketDescriptor());
    listenOutcome.setListening();
    if (logQueue) {
        logQueue->writeLog(QStringLiteral("SRV: Start listening on %1:%2")
                               .arg(listenAddress.toString(), QString::number(port)));
    }

    while (!stopRequested.load()) {
        tcpServer->waitForNewConnection(AcceptWaitMs);
        tcpServer->reapFinished();
    }

    tcpServer->close();
    tcpServer->stopAll();
    if (logQueue)
        logQueue->writeLog(QStringLiteral("SRV: Terminated"));
}

#include "server/ovdlistenthread.h"
#include "server/nulleventdispatcher.h"
#include "server/ovdserver.h"
#include "server/socketdescriptor.h"
#include "stores/stringqueue.h"

#include <QDeadlineTimer>
#include <QHostInfo>

namespace {
constexpr int AcceptWaitMs = 100;
}

OvdListenThread::OvdListenThread(const QString &address, quint16 port, TagActionTable *tagTable,
                                 EventQueue *eventQueue, QObject *parent)
    : QThread(parent),
      addressText(address.trimmed()),
      port(port),
      tcpServer(new OvdServer(tagTable, eventQueue))
{
    // A host name is looked up in run(), so a slow resolver never holds up
    // the window.
    listenAddress.setAddress(addressText);
    // listen() creates the server's socket engine as its child in the listener
    // thread, so the server must live there and cannot be our QObject child.
    tcpServer->moveToThread(this);
    NullEventDispatcher::install(this);
}

OvdListenThread::~OvdListenThread()
{
    if (isRunning()) {
        stopRequested.store(true);
        wait();
    }
    NullEventDispatcher::releaseUnused(this);
    delete tcpServer;
}

// A text that is neither an IP address nor a known host name must never
// become the null address, on which the server would listen everywhere.
bool OvdListenThread::resolveAddress(QString &errorText)
{
    if (!listenAddress.isNull())
        return true;
    const QHostInfo host = QHostInfo::fromName(addressText);
    const QList<QHostAddress> addresses = host.addresses();
    if (host.error() != QHostInfo::NoError || addresses.isEmpty()) {
        errorText = QStringLiteral("not an IP address or a known host name (%1)")
                        .arg(host.errorString());
        return false;
    }
    // Scanners are mostly set up with IPv4 addresses: prefer one of those.
    listenAddress = addresses.first();
    for (const QHostAddress &address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            listenAddress = address;
            break;
        }
    }
    return true;
}

void OvdListenThread::run()
{
    QString error;
    if (!resolveAddress(error) || !tcpServer->listen(listenAddress, port)) {
        if (error.isEmpty())
            error = tcpServer->errorString();
        listenOutcome.setFailed(error);
        if (logQueue)
            logQueue->writeLog(QStringLiteral("SRV: Listen error '%1'").arg(error));
        return;
    }
    // A burst of scanners would otherwise overflow the fixed backlog of 50.
    raiseListenBacklog(tcpServer->socketDescriptor());
    // With port 0 the system picks one; everyone is told the real one.
    const quint16 boundPort = tcpServer->serverPort();
    listenOutcome.setListening(listenAddress, boundPort);
    if (logQueue) {
        logQueue->writeLog(QStringLiteral("SRV: Start listening on %1:%2")
                               .arg(listenAddress.toString(), QString::number(boundPort)));
    }

    // Reaping scans every thread: after each accept, a burst of N would cost
    // N scans of up to N threads. A finished thread waits at most this long.
    QDeadlineTimer nextReap(AcceptWaitMs);
    while (!stopRequested.load()) {
        tcpServer->waitForNewConnection(AcceptWaitMs);
        if (!tcpServer->recoverFromAcceptFailure())
            QThread::msleep(AcceptWaitMs); // rather than fail again at once
        if (nextReap.hasExpired()) {
            tcpServer->reapFinished();
            tcpServer->passOnFailures();
            nextReap.setRemainingTime(AcceptWaitMs);
        }
    }

    tcpServer->close();
    tcpServer->stopAll();
    if (logQueue)
        logQueue->writeLog(QStringLiteral("SRV: Terminated"));
}

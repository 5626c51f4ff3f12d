#include "server/ovdserver.h"
#include "server/connectionlimits.h"
#include "stores/ipv4mapped.h"
#include "server/ovdeventthread.h"
#include "stores/stringqueue.h"

#include <QDateTime>

OvdServer::OvdServer(TagActionTable *tagTable, EventQueue *eventQueue, QObject *parent)
    : QTcpServer(parent),
      tagTable(tagTable),
      eventQueue(eventQueue),
      failures(eventQueue)
{
    // The kernel's limits come from files, read on first use: now, while
    // descriptors are at hand.
    ConnectionLimits::threadCeiling();
    // Emitted inside waitForNewConnection(), on the listener thread. Qt also
    // pauses accepting, which only its unused notifier would notice.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::SocketResourceError)
            outOfDescriptors = true;
        resumeAccepting();
    }, Qt::DirectConnection);
}

OvdServer::~OvdServer()
{
    stopAll();
}

void OvdServer::log(const QString &message) const
{
    if (logQueue)
        logQueue->writeLog(message);
}

bool OvdServer::roomForThread()
{
    const int ceiling = ConnectionLimits::threadCeiling();
    // Threads that ended since the last reap hold no thread any more.
    if (threads.size() >= ceiling)
        reapFinished();
    return threads.size() < ceiling;
}

void OvdServer::reportClosed(const QHostAddress &peer, quint16 peerPort, EventResult result,
                             const QString &detail)
{
    ScannerEvent event;
    event.received = QDateTime::currentDateTimeUtc();
    event.peer = peer;
    event.peerPort = peerPort;
    event.result = result;
    event.detail = detail;
    failures.report(event);
}

void OvdServer::refuse(qintptr socketDescriptor)
{
    quint16 peerPort = 0;
    const QHostAddress peer = peerAddressOf(socketDescriptor, &peerPort);
    closeSocketDescriptor(socketDescriptor);
    refused.fetch_add(1, std::memory_order_relaxed);
    log(QStringLiteral("SRV: Too many connections, connection closed"));
    reportClosed(peer, peerPort, EventResult::Limit, QStringLiteral("too many connections, connection closed"));
}

bool OvdServer::allowed(qintptr socketDescriptor)
{
    if (allowList.admitsEveryone())
        return true;
    quint16 peerPort = 0;
    const QHostAddress peer = unmappedAddress(peerAddressOf(socketDescriptor, &peerPort));
    if (allowList.admits(peer))
        return true;
    closeSocketDescriptor(socketDescriptor);
    refused.fetch_add(1, std::memory_order_relaxed);
    if (logQueue) {
        logQueue->writeLog(QStringLiteral("SRV: Peer %1 not allowed, connection closed")
                               .arg(peer.isNull() ? QStringLiteral("(unknown)") : peer.toString()));
    }
    reportClosed(peer, peerPort, EventResult::Refused, QStringLiteral("not in Listen.AllowFrom, connection closed"));
    return false;
}

void OvdServer::incomingConnection(qintptr socketDescriptor)
{
    if (!allowed(socketDescriptor))
        return;
    if (socketDescriptor >= ConnectionLimits::descriptorCeiling()) {
        refuse(socketDescriptor);
        return;
    }
    // Counted before the hand-over: the connection may end before it returns.
    running.fetch_add(1, std::memory_order_relaxed);
    if (idleThreads.handOver(socketDescriptor)) {
        accepted.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (!roomForThread()) {
        running.fetch_sub(1, std::memory_order_relaxed);
        refuse(socketDescriptor);
        return;
    }
    accepted.fetch_add(1, std::memory_order_relaxed);
    startThread(socketDescriptor);
}

void OvdServer::startThread(qintptr socketDescriptor)
{
    auto *thread = new OvdEventThread(socketDescriptor, tagTable, eventQueue);
    threads.append(thread);
    thread->setLogQueue(logQueue);
    thread->setConsumers(consumers);
    thread->setIdleThreads(&idleThreads);
    thread->setFailureSummary(&failures);
    // Counted down in the event thread as each of its connections ends.
    connect(thread, &OvdEventThread::connectionEnded, this,
            [this] { running.fetch_sub(1, std::memory_order_relaxed); }, Qt::DirectConnection);
    thread->start(QThread::InheritPriority);

    // Out of threads or memory: a thread that never ran would stay in the list
    // for ever, neither running nor finished, with its connection open.
    if (!thread->isRunning() && !thread->isFinished()) {
        threads.removeLast();
        delete thread;
        running.fetch_sub(1, std::memory_order_relaxed);
        quint16 peerPort = 0;
        const QHostAddress peer = peerAddressOf(socketDescriptor, &peerPort);
        closeSocketDescriptor(socketDescriptor);
        log(QStringLiteral("SRV: Cannot start event thread, connection closed"));
        reportClosed(peer, peerPort, EventResult::Limit, QStringLiteral("cannot start event thread, connection closed"));
    }
}

bool OvdServer::recoverFromAcceptFailure()
{
    if (!outOfDescriptors)
        return true;
    outOfDescriptors = false;
    // The waiting peer would otherwise stay in the accept queue, and every
    // wait would return at once to fail on it again.
    if (!spare.isHeld())
        spare.hold();
    if (!spare.isHeld())
        return false;
    spare.release();
    const qintptr descriptor = acceptWaiting(socketDescriptor());
    if (descriptor >= 0)
        refuse(descriptor);
    spare.hold();
    return descriptor >= 0;
}

void OvdServer::reapFinished()
{
    int i = 0;
    while (i < threads.size()) {
        if (threads.at(i)->isFinished()) {
            delete threads.at(i);
            threads.remove(i);
        } else {
            ++i;
        }
    }
}

void OvdServer::stopAll()
{
    // Idle threads end at once; the others finish their connection and
    // find the list closed.
    idleThreads.close();
    // One after another, in list order: each delete joins its thread.
    const int count = threads.size();
    for (int i = 0; i < count; ++i)
        delete threads.at(i);
    threads.clear();
    threads.squeeze();
    failures.passOnAll();
}

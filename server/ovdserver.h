#ifndef OVDSERVER_H
#define OVDSERVER_H

#include "server/failuresummary.h"
#include "server/idlethreads.h"
#include "server/peerallowlist.h"
#include "server/socketdescriptor.h"

#include <QTcpServer>
#include <QVector>

#include <atomic>

class EventConsumer;
class EventQueue;
class OvdEventThread;
class StringQueue;
class TagActionTable;

// Hands every accepted connection to an event thread: one that waits idle
// after an earlier connection, or else a new OvdEventThread. Owns those
// threads until they are reaped. Driven only from the listener thread, with
// blocking calls.
//
// A connection is admitted only while descriptors and threads remain for it
// beyond the margins of ConnectionLimits; any other is closed at once, so that
// no number of peers can take what the rest of the process needs.
class OvdServer : public QTcpServer
{
    Q_OBJECT

public:
    OvdServer(TagActionTable *tagTable, EventQueue *eventQueue, QObject *parent = nullptr);
    ~OvdServer() override;

    // Null means logging is off. Set before the listener starts.
    void setLogQueue(StringQueue *queue) { logQueue = queue; }
    // Peers outside the list are closed before any thread is started. Set
    // before the listener starts.
    void setAllowList(const PeerAllowList &list) { allowList = list; }
    // Every event thread calls these with its event (see EventConsumer).
    // Set before the listener starts; they outlive the listener.
    void setConsumers(const QVector<EventConsumer *> &list)
    {
        consumers = list;
        failures.setConsumers(list);
    }

    // Tests shorten the time an idle thread waits for its next connection
    // (IdleThreads::IdleLimitMs). Set before the listener starts.
    void setIdleLimit(int ms) { idleThreads.setIdleLimit(ms); }

    void reapFinished();
    // Passes on the summaries of failed exchanges whose second is over.
    void passOnFailures() { failures.passOnDue(); }
    // Ends the idle threads at once and every other one as it finishes its
    // connection; from then on no thread waits for another connection. The
    // last summaries of failed exchanges go on after the last thread.
    void stopAll();

    // After a wait for connections: when an accept failed for want of
    // descriptors, takes the waiting connection on the spare descriptor and
    // closes it. Returns false when the listener should pause before
    // accepting again, because that accept failed and nothing was taken.
    bool recoverFromAcceptFailure();

    int threadCount() const { return threads.size(); }
    // Threads that wait for their next connection; read from any thread.
    int idleThreadCount() const { return idleThreads.count(); }
    // Connections that an event thread serves now; read from any thread.
    int openConnections() const { return running.load(std::memory_order_relaxed); }
    // Since the start, read from any thread: connections handed to a thread,
    // and those closed at once (not allowed, or no room).
    qint64 acceptedConnections() const { return accepted.load(std::memory_order_relaxed); }
    qint64 refusedConnections() const { return refused.load(std::memory_order_relaxed); }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

    // Tests put threads of their own into the list through this.
    void adoptThread(OvdEventThread *thread) { threads.append(thread); }

private:
    bool allowed(qintptr socketDescriptor);
    bool roomForThread();
    void startThread(qintptr socketDescriptor);
    void refuse(qintptr socketDescriptor);
    // A connection closed here is an exchange that failed at once.
    void reportClosed(const QHostAddress &peer, quint16 peerPort, EventResult result, const QString &detail);
    void log(const QString &message) const;

    TagActionTable *const tagTable; // not owned
    EventQueue *const eventQueue;   // not owned
    StringQueue *logQueue = nullptr; // not owned
    QVector<EventConsumer *> consumers; // not owned
    PeerAllowList allowList;
    QVector<OvdEventThread *> threads; // owned, in order of their start
    IdleThreads idleThreads;           // those of `threads` that wait
    FailureSummary failures;           // of every thread and of this one
    SpareDescriptor spare;
    bool outOfDescriptors = false; // set by a failed accept, taken by recoverFromAcceptFailure()
    std::atomic<int> running {0};
    std::atomic<qint64> accepted {0};
    std::atomic<qint64> refused {0};
};

#endif // OVDSERVER_H

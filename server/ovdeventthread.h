#ifndef OVDEVENTTHREAD_H
#define OVDEVENTTHREAD_H

#include "protocol/outaction.h"
#include "stores/scannerevent.h"

#include <QThread>
#include <QVector>

#include <atomic>

class ConnectionSocket;
class EventConsumer;
class EventQueue;
class FailureSummary;
class IdleThreads;
class StringQueue;
class TagActionTable;

// Handles one scanner connection at a time: adopts the accepted descriptor,
// receives one event notification, answers with the output command of its
// tag action, queues the event and closes the connection. Given a list of
// idle threads, it then waits there for the next connection; everything it
// holds for one connection is made afresh for the next.
//
// Owned by the server's thread list; it has no QObject parent because it is
// created in the listener thread. Deleting a running thread stops and joins
// it; the owner closes the idle list before it deletes a thread that may
// wait there.
class OvdEventThread : public QThread
{
    Q_OBJECT

public:
    OvdEventThread(qintptr socketDescriptor, TagActionTable *tagTable, EventQueue *eventQueue);
    ~OvdEventThread() override;

    // Null means logging is off. Set before start(), read-only afterwards.
    void setLogQueue(StringQueue *queue) { logQueue = queue; }
    // Called with each event on this thread. Set before start().
    void setConsumers(const QVector<EventConsumer *> &list) { consumers = list; }
    // Null means one connection only. Set before start().
    void setIdleThreads(IdleThreads *list) { idleThreads = list; }
    // Where failed exchanges go; null: to the consumers and the event queue
    // each. Set before start().
    void setFailureSummary(FailureSummary *summary) { failures = summary; }

    // Parsing an action string needs no state of the thread.
    static void parseAction(const QString &action, QString &actionText,
                            QVector<OutAction> &outActions);
    static void parseOutAction(const QString &text, OutAction &out);
    // The whole frame that sendOutputs() writes for `outActions`.
    static QByteArray answerFrame(const QVector<OutAction> &outActions);

signals:
    // Emitted on this thread as each connection has been closed.
    void connectionEnded();

protected:
    void run() override;

    // The steps of one connection. Protected so that tests can drive a single
    // step on a socket of their own from a derived thread.
    bool receiveFrame(char *payload, int *payloadLength);
    bool sendFrame(const char *payload, int payloadLength);
    bool decodeEvent(QString &scannerId, QString &uidType, QString &uid, QString &buttons);
    // decodeEvent() into `event`; on false, `event.result` and `event.detail`
    // say why no event notification came.
    bool receiveEvent(ScannerEvent &event);
    void resolveAction(const QString &uid, QString &action) const;
    bool sendOutputs(const QVector<OutAction> &outActions);

    void log(const QString &message) const;

    std::atomic<bool> stopRequested{false};
    const qintptr socketDescriptor;  // the first connection's
    ConnectionSocket *socket = nullptr; // created, used and deleted for each connection
    TagActionTable *const tagTable;  // not owned
    EventQueue *const eventQueue;    // not owned
    StringQueue *logQueue = nullptr; // not owned
    QVector<EventConsumer *> consumers; // not owned
    IdleThreads *idleThreads = nullptr; // not owned
    FailureSummary *failures = nullptr; // not owned

private:
    void serve(qintptr descriptor);
    void reportFailure(const ScannerEvent &event);
};

#endif // OVDEVENTTHREAD_H

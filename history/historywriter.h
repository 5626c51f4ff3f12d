#ifndef HISTORYWRITER_H
#define HISTORYWRITER_H

#include "stores/eventconsumer.h"
#include "history/historylocation.h"
#include "history/historyrecord.h"
#include "runtime/messagesink.h"
#include "stores/scannerevent.h"

#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <memory>

struct HistorySettings;

// Writes handled events into the history on a thread of its own, one
// transaction per batch, so that an answer never waits on a disk or a
// database. The event threads hand each event over when its answer is
// decided, and whether it went out when that is known; both calls only
// queue. When a write fails the reason goes once to the sink (stderr
// without one) and to status(); the changes wait in a bounded queue and in the spool file
// (HistorySpool), and the writer tries again every few seconds. Its owner
// starts it and joins it: the destructor writes what is queued (one try)
// and waits for the thread.
class HistoryWriter : public QThread, public EventConsumer
{
    Q_OBJECT

public:
    enum State { Starting, Writing, Failing, Stopped };

    struct Status
    {
        State state = Starting;
        QString problem;     // why writing fails now; never a password
        int waiting = 0;     // events taken in and not yet written
        qint64 written = 0;
        qint64 lost = 0;     // events refused because the queue was full
        qint64 failures = 0; // attempts to open or write that failed
    };

    // Events that wait for a database that is gone, besides the batch in
    // hand: about 100 MB of memory and 40 MB of spool at most.
    static constexpr int DefaultCapacity = 200000;
    // SQLite's wait for another process's lock: shorter than the answer's
    // pause, so that an event is in the spool before its answer goes out.
    static constexpr int LockWaitMs = 250;

    HistoryWriter(const HistoryLocation &location, const QString &serverName, int keepDays,
                  QObject *parent = nullptr);
    ~HistoryWriter() override;

    void setCapacity(int events) { capacity = events; }
    void setRetryInterval(int ms) { retryMs = ms; }
    // Where changes wait while the database fails; empty for none. A SQLite
    // history's is "<file>.spool". Set before start().
    void setSpoolPath(const QString &path) { spoolPath = path; }
    // Where its lines go (not owned; it outlives the writer). Set before start().
    void setMessageSink(MessageSink *messageSink) { sink = messageSink; }

    // Never blocks longer than a queue's lock. False when the queue is full
    // and the event is lost (counted in status().lost).
    bool append(const ScannerEvent &event);
    // The row, before the answer goes out; then whether it went out.
    void answerDecided(const ScannerEvent &event) override;
    void answerDone(const ScannerEvent &event) override;
    void exchangeFailed(const ScannerEvent &event) override;
    Status status() const;
    // The location as messages name it.
    QString displayName() const { return location.displayName(); }

    // Asks the thread to write what is queued and end, and joins it.
    void stop();

    // The writer that [History] asks for, started; none when it is off.
    static std::unique_ptr<HistoryWriter> startFor(const HistorySettings &settings, const QString &configDir,
                                                   MessageSink *sink = nullptr);
    // A problem text for a status bar: empty while writing works.
    QString problemText() const;

protected:
    void run() override;

private:
    Q_DISABLE_COPY(HistoryWriter)

    bool enqueue(HistoryChange &&change);
    // Waits up to `ms` for changes or a stop; returns the batch taken.
    QVector<HistoryChange> takeBatch(int ms);
    // Waits `ms` unless a stop comes first, and meanwhile takes the changes
    // that come into `pending` and the spool.
    void pauseSpooling(int ms, QVector<HistoryChange> &pending, int &spooled);
    // Adds what of `pending` is not in the spool yet.
    void spoolRest(const QVector<HistoryChange> &pending, int &spooled);
    bool isStopping() const;
    void fail(const QString &problem);
    void setState(State state);
    void tell(const QString &line, MessageSink::Level level = MessageSink::Warning) const;

    const HistoryLocation location;
    const QString serverName;
    const int keepDays;
    int capacity = DefaultCapacity;
    int retryMs = 3000;
    QString spoolPath;
    MessageSink *sink = nullptr;
    bool spoolProblemTold = false;

    mutable QMutex mutex;
    QWaitCondition wake;
    QVector<HistoryChange> queue;
    int pendingCount = 0; // taken by the thread, not yet written
    int inHand = 0;       // of those, the first batch taken
    Status current;
    bool stopping = false;
    bool lossTold = false;
};

#endif // HISTORYWRITER_H

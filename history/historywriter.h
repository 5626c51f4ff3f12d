#ifndef HISTORYWRITER_H
#define HISTORYWRITER_H

#include "historylocation.h"
#include "scannerevent.h"

#include <QMutex>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <memory>

struct HistorySettings;

// Writes handled events into the history on a thread of its own, one
// transaction per batch, so that neither an answer nor the drain loop ever
// waits on a disk or a database. append() only queues. When a write fails
// the reason goes once to stderr and to status(); the events wait in a
// bounded queue and the writer tries again every few seconds. Its owner
// starts it and joins it: the destructor writes what is queued (one try)
// and waits for the thread.
class HistoryWriter : public QThread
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
    };

    // Events that wait for a database that is gone, besides the batch in
    // hand: about 100 MB at most.
    static constexpr int DefaultCapacity = 200000;

    HistoryWriter(const HistoryLocation &location, const QString &serverName, int keepDays,
                  QObject *parent = nullptr);
    ~HistoryWriter() override;

    void setCapacity(int events) { capacity = events; }
    void setRetryInterval(int ms) { retryMs = ms; }

    // Never blocks longer than a queue's lock. False when the queue is full
    // and the event is lost (counted in status().lost).
    bool append(const ScannerEvent &event);
    Status status() const;
    // The location as messages name it.
    QString displayName() const { return location.displayName(); }

    // Asks the thread to write what is queued and end, and joins it.
    void stop();

    // The writer that [History] asks for, started; none when it is off.
    static std::unique_ptr<HistoryWriter> startFor(const HistorySettings &settings, const QString &configDir);
    // A problem text for a status bar: empty while writing works.
    QString problemText() const;

protected:
    void run() override;

private:
    Q_DISABLE_COPY(HistoryWriter)

    // Waits up to `ms` for events or a stop; returns the batch taken.
    QVector<ScannerEvent> takeBatch(int ms);
    // Sleeps `ms` unless a stop comes first.
    void pause(int ms);
    bool isStopping() const;
    void fail(const QString &problem);
    void setState(State state);

    const HistoryLocation location;
    const QString serverName;
    const int keepDays;
    int capacity = DefaultCapacity;
    int retryMs = 3000;

    mutable QMutex mutex;
    QWaitCondition wake;
    QQueue<ScannerEvent> queue;
    int pendingCount = 0; // taken by the thread, not yet written
    Status current;
    bool stopping = false;
    bool lossTold = false;
};

#endif // HISTORYWRITER_H

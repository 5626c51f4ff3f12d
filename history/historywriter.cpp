#include "history/historywriter.h"
#include "history/historydatabase.h"
#include "history/historyrecord.h"
#include "history/historyspool.h"
#include "runtime/servername.h"
#include "history/historysettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlDatabase>

#include <algorithm>
#include <utility>

namespace {

// Large enough that a burst costs few transactions, small enough that one
// failed batch waits with little else.
constexpr int BatchSize = 1000;
constexpr int IdleWaitMs = 500;
// The rest of a burst comes within this, and one transaction for all of it
// costs far less than one for each event; it is a tenth of the answer's
// pause, so a row is still stored before its answer goes out.
constexpr int GatherMs = 50;
constexpr qint64 PruneIntervalMs = 24 * 60 * 60 * 1000;

} // namespace

HistoryWriter::HistoryWriter(const HistoryLocation &where, const QString &server, int days,
                             QObject *parent)
    : QThread(parent),
      location(where),
      serverName(server),
      keepDays(days),
      spoolPath(where.isSQLite() ? where.filePath + QStringLiteral(".spool") : QString())
{
}

// The thread is joined here, while the members that run() uses still exist.
HistoryWriter::~HistoryWriter()
{
    stop();
}

bool HistoryWriter::append(const ScannerEvent &event)
{
    return enqueue(HistoryChange{HistoryChange::NewRow, true, event});
}

void HistoryWriter::answerDecided(const ScannerEvent &event)
{
    // Without an answer frame there is nothing more to know.
    enqueue(HistoryChange{HistoryChange::NewRow, event.answer.isEmpty(), event});
}

void HistoryWriter::answerDone(const ScannerEvent &event)
{
    if (event.answer.isEmpty())
        return;
    ScannerEvent outcome;
    outcome.key = event.key;
    outcome.answerSent = event.answerSent;
    outcome.result = event.result;
    enqueue(HistoryChange{HistoryChange::AnswerOutcome, true, outcome});
}

void HistoryWriter::exchangeFailed(const ScannerEvent &event)
{
    append(event);
}

bool HistoryWriter::enqueue(HistoryChange &&change)
{
    QMutexLocker locker(&mutex);
    // An outcome is small and belongs to a row taken in before. The
    // capacity is besides the batch in hand when writing failed.
    if (change.kind == HistoryChange::NewRow && queue.size() + pendingCount - inHand >= capacity) {
        ++current.lost;
        const bool first = !lossTold;
        lossTold = true;
        locker.unlock();
        if (first) {
            tell(QStringLiteral("History: %1 events wait for %2; newer events are not kept until it works again")
                     .arg(capacity)
                     .arg(location.displayName()));
        }
        return false;
    }
    queue.append(std::move(change));
    current.waiting = queue.size() + pendingCount;
    // The thread waits for a first change, then for a full batch.
    if (queue.size() == 1 || queue.size() == BatchSize)
        wake.wakeOne();
    return true;
}

void HistoryWriter::tell(const QString &line, MessageSink::Level level) const
{
    postMessage(sink, level, line);
}

HistoryWriter::Status HistoryWriter::status() const
{
    QMutexLocker locker(&mutex);
    return current;
}

// May be called more than once, as the destructor does after an explicit stop: wait() returns at
// once for a thread that has ended or was never started.
void HistoryWriter::stop()
{
    {
        QMutexLocker locker(&mutex);
        stopping = true;
        wake.wakeAll();
    }
    wait();
}

QVector<HistoryChange> HistoryWriter::takeBatch(int ms)
{
    QMutexLocker locker(&mutex);
    if (queue.isEmpty() && !stopping && ms > 0)
        wake.wait(&mutex, ms);
    if (!queue.isEmpty() && queue.size() < BatchSize && !stopping && ms > 0)
        wake.wait(&mutex, qMin(ms, GatherMs));
    // The event threads wait for this lock: a batch is taken whole, and
    // only a backlog is cut.
    QVector<HistoryChange> batch;
    if (queue.size() <= BatchSize) {
        batch.swap(queue);
    } else {
        batch = queue.mid(0, BatchSize);
        queue.remove(0, BatchSize);
    }
    if (pendingCount == 0)
        inHand = batch.size();
    pendingCount += batch.size();
    return batch;
}

void HistoryWriter::pauseSpooling(int ms, QVector<HistoryChange> &pending, int &spooled)
{
    QElapsedTimer clock;
    clock.start();
    while (!isStopping() && !clock.hasExpired(ms)) {
        // The time left, not the full pause: 1200 ms into a pause of 3000 the wait is 1800. At
        // least 1, because 0 would make takeBatch() return without waiting.
        const QVector<HistoryChange> batch = takeBatch(int(qMax<qint64>(1, ms - clock.elapsed())));
        if (batch.isEmpty())
            continue;
        pending += batch;
        spoolRest(pending, spooled);
    }
}

// The first `spooled` entries of `pending` are in the file, so with 1200 pending and 1000 spooled
// only the last 200 are appended. On failure the count stays, and the next call tries the same
// entries again. Runs on the writer thread only, which is why `spoolProblemTold` needs no lock.
void HistoryWriter::spoolRest(const QVector<HistoryChange> &pending, int &spooled)
{
    if (spoolPath.isEmpty() || spooled >= pending.size())
        return;
    QString error;
    if (HistorySpool(spoolPath).append(pending.mid(spooled), error)) {
        spooled = pending.size();
        spoolProblemTold = false;
        return;
    }
    if (!spoolProblemTold) {
        tell(QStringLiteral("History: the spool file %1 takes no more events: %2; they wait in memory only")
                 .arg(spoolPath, error));
    }
    spoolProblemTold = true;
}

bool HistoryWriter::isStopping() const
{
    QMutexLocker locker(&mutex);
    return stopping;
}

void HistoryWriter::fail(const QString &problem)
{
    QMutexLocker locker(&mutex);
    const bool first = current.state != Failing;
    current.state = Failing;
    current.problem = problem;
    ++current.failures;
    locker.unlock();
    if (first) {
        tell(QStringLiteral("History: cannot write to %1: %2; events wait in %3 and are written when it works again")
                 .arg(location.displayName(), problem,
                      spoolPath.isEmpty() ? QStringLiteral("memory") : spoolPath));
    }
}

void HistoryWriter::setState(State state)
{
    QMutexLocker locker(&mutex);
    const bool resumed = current.state == Failing && state == Writing;
    current.state = state;
    if (state == Writing) {
        current.problem.clear();
        lossTold = false;
    }
    locker.unlock();
    if (resumed)
        tell(QStringLiteral("History: writing to %1 again").arg(location.displayName()), MessageSink::Info);
}

// The thread's loop. Each round makes sure of an open database, prunes if due, takes a batch if
// nothing is pending, and writes. `pending` and `spooled` belong together: the list is cleared and
// the count zeroed only after a transaction succeeded. Once a stop is asked for, the loop ends
// when the queue is empty or an attempt has failed.
void HistoryWriter::run()
{
    // Qt keeps connections by name for the whole process; the object's address keeps two writers
    // apart. The database object is made in this function because a connection may be used only in
    // the thread that created it.
    const QString connectionName = QStringLiteral("ovd-history-writer-%1").arg(quintptr(this), 0, 16);
    {
        HistoryDatabase db(location, connectionName);
        if (location.isSQLite()) {
            // Connect options take effect when the connection is opened, so they are set before
            // the first open. The handle is a second reference to the connection and is confined
            // to this block.
            QSqlDatabase handle = db.database();
            handle.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LockWaitMs));
        }
        // Taken from the queue and not yet written; the first `spooled` of
        // them are in the spool file too.
        QVector<HistoryChange> pending;
        int spooled = 0;
        if (!spoolPath.isEmpty()) {
            QString error;
            qint64 skipped = 0;
            pending = HistorySpool(spoolPath).load(skipped, error);
            // What was loaded is in the file already and must not be appended again.
            spooled = pending.size();
            if (!error.isEmpty())
                tell(QStringLiteral("History: cannot read the spool file %1: %2").arg(spoolPath, error));
            if (skipped > 0) {
                tell(QStringLiteral("History: skipped %1 damaged bytes of the spool file %2")
                         .arg(skipped)
                         .arg(spoolPath));
            }
            // From here on enqueue() counts the loaded changes towards the capacity.
            QMutexLocker locker(&mutex);
            pendingCount = pending.size();
            current.waiting = queue.size() + pendingCount;
        }
        QElapsedTimer sincePrune;
        // Set after the first attempt to open, so a file is moved aside at most once in the life
        // of the thread; later failures go the way of retrying.
        bool checkedDamage = false;
        for (;;) {
            QString error;
            // SQLite would go on writing into a removed file's inode.
            if (db.isOpen() && location.isSQLite() && !QFileInfo::exists(location.filePath)) {
                tell(QStringLiteral("History: %1 was removed; a new one is started").arg(location.displayName()));
                db.close();
            }
            // No file is made before there is an event for it; an existing
            // one is opened at once, so that damage and pruning are seen to.
            if (!db.isOpen() && location.isSQLite() && pending.isEmpty() && !QFileInfo::exists(location.filePath)) {
                pending = takeBatch(IdleWaitMs);
                if (pending.isEmpty()) {
                    if (isStopping())
                        break;
                    continue;
                }
            }
            if (!db.isOpen()) {
                HistoryDatabase::OpenResult opened = db.open(error, !checkedDamage);
                if (opened == HistoryDatabase::Damaged && !checkedDamage) {
                    QString moveError;
                    const QString movedTo = db.moveAside(moveError);
                    // `opened` stays Damaged in this case, and the branch below reports the
                    // combined error and retries.
                    if (movedTo.isEmpty()) {
                        error = QStringLiteral("the file is damaged (%1) and cannot be moved aside: %2")
                                    .arg(error, moveError);
                    } else {
                        tell(QStringLiteral("History: %1 is damaged (%2); moved it to %3 and started a new history")
                                 .arg(location.displayName(), error, movedTo));
                        opened = db.open(error);
                    }
                }
                checkedDamage = true;
                // The spool comes before the pause, so that a kill during the wait finds the
                // changes on disk. The pause goes on taking in new ones.
                if (opened != HistoryDatabase::Opened) {
                    fail(error);
                    spoolRest(pending, spooled);
                    // A stop gets one last try, made above.
                    if (isStopping())
                        break;
                    pauseSpooling(retryMs, pending, spooled);
                    continue;
                }
                // A batch that failed says whether writing works again.
                if (pending.isEmpty())
                    setState(Writing);
            }

            // The timer is not valid before its first start, so the first round with an open
            // database prunes. It is started before the attempt, so a prune that fails is also
            // tried again only after a day. With keepDays at 0 or below nothing is pruned.
            if (keepDays > 0 && (!sincePrune.isValid() || sincePrune.hasExpired(PruneIntervalMs))) {
                sincePrune.start();
                const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-keepDays);
                if (db.prune(cutoff, serverName, error) < 0)
                    tell(QStringLiteral("History: cannot prune %1: %2").arg(location.displayName(), error));
            }

            if (pending.isEmpty())
                pending = takeBatch(IdleWaitMs);
            // Stop flag and queue are looked at under one lock: events queued before the stop are
            // still taken in another round.
            if (pending.isEmpty()) {
                QMutexLocker locker(&mutex);
                if (stopping && queue.isEmpty())
                    break;
                continue;
            }
            // Takes the whole of `pending`, which after an outage can be far more than one batch;
            // it succeeds or fails as one.
            if (applyChanges(db, pending, serverName, error)) {
                // Outcomes change a row that is counted by its own NewRow, so they do not add to
                // `written`.
                const auto rows = std::count_if(pending.cbegin(), pending.cend(), [](const HistoryChange &change) {
                    return change.kind == HistoryChange::NewRow;
                });
                // The file may go only now that the transaction has succeeded; removed earlier, a
                // kill in between would lose the changes.
                if (spooled > 0 && !HistorySpool(spoolPath).clear(error)) {
                    // Written again at the next start, where the keys keep
                    // every row single.
                    tell(QStringLiteral("History: cannot empty the spool file %1: %2").arg(spoolPath, error));
                }
                QMutexLocker locker(&mutex);
                current.written += rows;
                pendingCount = 0;
                current.waiting = queue.size();
                locker.unlock();
                pending.clear();
                spooled = 0;
                setState(Writing);
                continue;
            }
            fail(error);
            spoolRest(pending, spooled);
            // A lost server or a removed file needs a new connection.
            db.close();
            {
                QMutexLocker locker(&mutex);
                current.waiting = queue.size() + pendingCount;
            }
            // The attempt above was the last one for a stop; a database that stays away cannot
            // hold up the join in stop().
            if (isStopping())
                break;
            pauseSpooling(retryMs, pending, spooled);
        }

        // After a failed last try the queue may still hold changes. They are gathered here without
        // waiting, so that they reach the spool too.
        for (QVector<HistoryChange> rest = takeBatch(0); !rest.isEmpty(); rest = takeBatch(0))
            pending += rest;
        spoolRest(pending, spooled);
        QMutexLocker locker(&mutex);
        const int unwritten = pending.size();
        pendingCount = 0;
        current.waiting = 0;
        current.state = Stopped;
        locker.unlock();
        // Equal counts mean that each change left over is in the spool file and will be loaded
        // again.
        if (unwritten > 0 && spooled == unwritten) {
            tell(QStringLiteral("History: %1 changes wait in %2 for %3; they are written at the next start")
                     .arg(unwritten)
                     .arg(spoolPath, location.displayName()));
        } else if (unwritten > 0) {
            tell(QStringLiteral("History: %1 events could not be written to %2")
                     .arg(unwritten)
                     .arg(location.displayName()));
        }
    }
}

std::unique_ptr<HistoryWriter> HistoryWriter::startFor(const HistorySettings &settings,
                                                       const QString &configDir, MessageSink *sink)
{
    if (!settings.enabled)
        return nullptr;
    const QString name = ::serverName(settings.serverName);
    auto writer = std::make_unique<HistoryWriter>(HistoryLocation::fromSettings(settings, configDir), name,
                                                  settings.keepDays);
    // A database server's history has no file beside which to wait.
    if (!writer->location.isSQLite())
        writer->setSpoolPath(QDir(configDir).filePath(QStringLiteral("history.spool")));
    writer->setMessageSink(sink);
    writer->start(QThread::LowPriority);
    return writer;
}

// Works on one copy of the status, so that reason and count belong to the same moment. A present
// failure goes before past losses, which stay on show even after writing works again.
QString HistoryWriter::problemText() const
{
    const Status now = status();
    if (now.state == Failing) {
        return QStringLiteral("History not written: %1 (%2 events waiting)").arg(now.problem).arg(now.waiting);
    }
    if (now.lost > 0)
        return QStringLiteral("History: %1 events lost").arg(now.lost);
    return QString();
}

#include "historywriter.h"
#include "historydatabase.h"
#include "historyrecord.h"
#include "servername.h"
#include "settingsfile.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

// Large enough that a burst costs few transactions, small enough that one
// failed batch waits with little else.
constexpr int BatchSize = 1000;
constexpr int IdleWaitMs = 500;
constexpr qint64 PruneIntervalMs = 24 * 60 * 60 * 1000;

void tell(const QString &line)
{
    qWarning().noquote() << line;
}

} // namespace

HistoryWriter::HistoryWriter(const HistoryLocation &where, const QString &server, int days,
                             QObject *parent)
    : QThread(parent),
      location(where),
      serverName(server),
      keepDays(days)
{
}

HistoryWriter::~HistoryWriter()
{
    stop();
}

bool HistoryWriter::append(const ScannerEvent &event)
{
    QMutexLocker locker(&mutex);
    if (queue.size() >= capacity) {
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
    queue.enqueue(event);
    current.waiting = queue.size() + pendingCount;
    wake.wakeOne();
    return true;
}

HistoryWriter::Status HistoryWriter::status() const
{
    QMutexLocker locker(&mutex);
    return current;
}

void HistoryWriter::stop()
{
    {
        QMutexLocker locker(&mutex);
        stopping = true;
        wake.wakeAll();
    }
    wait();
}

QVector<ScannerEvent> HistoryWriter::takeBatch(int ms)
{
    QMutexLocker locker(&mutex);
    if (queue.isEmpty() && !stopping)
        wake.wait(&mutex, ms);
    QVector<ScannerEvent> batch;
    batch.reserve(qMin(queue.size(), BatchSize));
    while (!queue.isEmpty() && batch.size() < BatchSize)
        batch.append(queue.dequeue());
    pendingCount = batch.size();
    return batch;
}

void HistoryWriter::pause(int ms)
{
    QMutexLocker locker(&mutex);
    QElapsedTimer clock;
    clock.start();
    // Events that come meanwhile wake the wait too; only a stop ends it early.
    while (!stopping && !clock.hasExpired(ms))
        wake.wait(&mutex, qMax<qint64>(1, ms - clock.elapsed()));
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
    locker.unlock();
    if (first) {
        tell(QStringLiteral("History: cannot write to %1: %2; events wait in memory and are written when it works again")
                 .arg(location.displayName(), problem));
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
        tell(QStringLiteral("History: writing to %1 again").arg(location.displayName()));
}

void HistoryWriter::run()
{
    const QString connectionName = QStringLiteral("ovd-history-writer-%1").arg(quintptr(this), 0, 16);
    {
        HistoryDatabase db(location, connectionName);
        QVector<ScannerEvent> pending; // taken from the queue and not yet written
        QElapsedTimer sincePrune;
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
                if (opened != HistoryDatabase::Opened) {
                    fail(error);
                    // A stop gets one last try, made above.
                    if (isStopping())
                        break;
                    pause(retryMs);
                    continue;
                }
                // A batch that failed says whether writing works again.
                if (pending.isEmpty())
                    setState(Writing);
            }

            if (keepDays > 0 && (!sincePrune.isValid() || sincePrune.hasExpired(PruneIntervalMs))) {
                sincePrune.start();
                const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-keepDays);
                if (db.prune(cutoff, serverName, error) < 0)
                    tell(QStringLiteral("History: cannot prune %1: %2").arg(location.displayName(), error));
            }

            if (pending.isEmpty())
                pending = takeBatch(IdleWaitMs);
            if (pending.isEmpty()) {
                QMutexLocker locker(&mutex);
                if (stopping && queue.isEmpty())
                    break;
                continue;
            }
            if (insertEvents(db, pending, serverName, error)) {
                QMutexLocker locker(&mutex);
                current.written += pending.size();
                pendingCount = 0;
                current.waiting = queue.size();
                locker.unlock();
                pending.clear();
                setState(Writing);
                continue;
            }
            fail(error);
            // A lost server or a removed file needs a new connection.
            db.close();
            {
                QMutexLocker locker(&mutex);
                current.waiting = queue.size() + pendingCount;
            }
            if (isStopping())
                break;
            pause(retryMs);
        }

        QMutexLocker locker(&mutex);
        const int unwritten = queue.size() + pending.size();
        queue.clear();
        current.waiting = 0;
        current.state = Stopped;
        locker.unlock();
        if (unwritten > 0) {
            tell(QStringLiteral("History: %1 events could not be written to %2")
                     .arg(unwritten)
                     .arg(location.displayName()));
        }
    }
}

std::unique_ptr<HistoryWriter> HistoryWriter::startFor(const HistorySettings &settings, const QString &configDir)
{
    if (!settings.enabled)
        return nullptr;
    const QString name = ::serverName(settings.serverName);
    auto writer = std::make_unique<HistoryWriter>(HistoryLocation::fromSettings(settings, configDir), name,
                                                  settings.keepDays);
    writer->start(QThread::LowPriority);
    return writer;
}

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

#include "history/historydatabase.h"
#include "history/historyschema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QVariant>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// SQLite's primary result codes for a file that is not a database and for
// a damaged one.
const QString SqliteCorrupt = QStringLiteral("11");
const QString SqliteNotADatabase = QStringLiteral("26");

QString errorText(const QSqlError &error)
{
    // One line: libpq's texts span several.
    const QString text = error.text().simplified();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

bool run(QSqlQuery &query, const QString &statement, QString &error)
{
    if (query.exec(statement))
        return true;
    error = errorText(query.lastError());
    return false;
}

#ifdef Q_OS_UNIX
// SQLite's connections each hold a read lock on this byte of the -shm file
// while they have the database open (its unix VFS, "DMS").
constexpr off_t SharedMemoryInUseByte = 128;

// A -shm that this user cannot write (left by a run as another user) makes
// SQLite open the history read-only for good. It holds only an index of
// the WAL, which the next connection rebuilds, so it is removed, when no
// process has it open; a WAL that this user cannot write is replaced by a
// copy of this user's, keeping its rows. Failures are left to open() to report.
void releaseStaleSharedMemory(const QString &filePath)
{
    const QByteArray shm = QFile::encodeName(filePath + QStringLiteral("-shm"));
    const QByteArray folder = QFile::encodeName(QFileInfo(filePath).absolutePath());
    if (::access(shm.constData(), F_OK) != 0 || ::access(shm.constData(), W_OK) == 0
        || ::access(QFile::encodeName(filePath).constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0)
        return;
    const int fd = ::open(shm.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = SharedMemoryInUseByte;
    lock.l_len = 1;
#ifdef F_OFD_GETLK
    // An open file description's lock sees this process's own connections
    // too (the window's view beside its writer); a process's lock does not.
    const int test = F_OFD_GETLK;
#else
    const int test = F_GETLK;
#endif
    const bool unused = ::fcntl(fd, test, &lock) == 0 && lock.l_type == F_UNLCK;
    ::close(fd);
    if (!unused)
        return;
    const QString wal = filePath + QStringLiteral("-wal");
    if (QFile::exists(wal) && ::access(QFile::encodeName(wal).constData(), W_OK) != 0) {
        const QString copy = wal + QStringLiteral(".copy");
        QFile::remove(copy);
        if (!QFile::copy(wal, copy) || !QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner)
            || ::rename(QFile::encodeName(copy).constData(), QFile::encodeName(wal).constData()) != 0) {
            QFile::remove(copy);
            return;
        }
    }
    ::unlink(shm.constData());
}
#endif

} // namespace

HistoryDatabase::HistoryDatabase(const HistoryLocation &location, const QString &name)
    : where(location),
      connectionName(name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(where.driver, connectionName);
    where.configure(db);
}

HistoryDatabase::~HistoryDatabase()
{
    close();
    // No QSqlDatabase copy of this connection may live past this point.
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase HistoryDatabase::database() const
{
    return QSqlDatabase::database(connectionName, false);
}

bool HistoryDatabase::isOpen() const
{
    return database().isOpen();
}

void HistoryDatabase::close()
{
    QSqlDatabase db = database();
    if (db.isOpen())
        db.close();
}

HistoryDatabase::OpenResult HistoryDatabase::open(QString &error, bool checkIntegrity)
{
    QSqlDatabase db = database();
    if (!db.isValid()) {
        error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(where.driver);
        return Failed;
    }
    if (where.isSQLite()) {
        QDir().mkpath(QFileInfo(where.filePath).absolutePath());
#ifdef Q_OS_UNIX
        releaseStaleSharedMemory(where.filePath);
#endif
    }
    if (!db.open()) {
        error = errorText(db.lastError());
        return Failed;
    }
    if (where.isSQLite()) {
        QSqlQuery query(db);
        // SQLite reads the file at the first statement; the quick check
        // walks every page without comparing indexes to the table.
        if (!query.exec(checkIntegrity ? QStringLiteral("PRAGMA quick_check")
                                       : QStringLiteral("SELECT 'ok' FROM sqlite_master LIMIT 1"))) {
            const QString code = query.lastError().nativeErrorCode();
            error = errorText(query.lastError());
            close();
            return code == SqliteCorrupt || code == SqliteNotADatabase ? Damaged : Failed;
        }
        if (checkIntegrity && (!query.next() || query.value(0).toString() != QLatin1String("ok"))) {
            // The check lists every bad page; the first lines say enough.
            error = QStringLiteral("the integrity check failed: %1")
                        .arg(query.value(0).toString().section(QLatin1Char('\n'), 0, 1).simplified().left(200));
            close();
            return Damaged;
        }
        query.finish();
        // WAL lets readers (the history view, the tool) work while the writer writes.
        if (!run(query, QStringLiteral("PRAGMA journal_mode=WAL"), error)
            || !run(query, QStringLiteral("PRAGMA synchronous=NORMAL"), error)) {
            close();
            return Failed;
        }
    }
    if (!where.isSQLite()) {
        // The notices of "CREATE ... IF NOT EXISTS" would reach stderr.
        QSqlQuery query(db);
        if (!run(query, QStringLiteral("SET client_min_messages TO WARNING"), error)) {
            close();
            return Failed;
        }
    }
    if (!upgradeSchema(error)) {
        close();
        return Failed;
    }
    return Opened;
}

HistoryDatabase::OpenResult HistoryDatabase::openForReading(QString &error)
{
    const QString folder = QFileInfo(where.filePath).absolutePath();
    if (!where.isSQLite() || QFileInfo(folder).isWritable())
        return open(error);
    QSqlDatabase db = database();
    if (!db.isValid()) {
        error = QStringLiteral("the Qt SQL driver %1 is not installed").arg(where.driver);
        return Failed;
    }
    // SQLite cannot make the -shm of a WAL history here. With no WAL to
    // read, the file alone holds every row, and no writer can change it
    // without making a WAL first, which the folder forbids.
    const QFileInfo wal(where.filePath + QStringLiteral("-wal"));
    const bool immutable = !wal.exists() || wal.size() == 0;
    db.setDatabaseName(QUrl::fromLocalFile(where.filePath).toString(QUrl::FullyEncoded)
                       + (immutable ? QStringLiteral("?immutable=1") : QStringLiteral("?mode=ro")));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
    if (!db.open()) {
        error = errorText(db.lastError());
        return Failed;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT 'ok' FROM sqlite_master LIMIT 1"))) {
        const QString code = query.lastError().nativeErrorCode();
        error = errorText(query.lastError());
        close();
        return code == SqliteCorrupt || code == SqliteNotADatabase ? Damaged : Failed;
    }
    query.finish();
    bool ok = false;
    const int version = schemaVersion(ok, error);
    if (ok && version > SchemaVersion) {
        error = QStringLiteral("the history has schema version %1, newer than this program's %2")
                    .arg(version)
                    .arg(SchemaVersion);
        ok = false;
    }
    if (!ok) {
        close();
        return Failed;
    }
    return Opened;
}

int HistoryDatabase::schemaVersion(bool &ok, QString &error)
{
    QSqlQuery query(database());
    ok = false;
    if (where.isSQLite()) {
        if (!run(query, QStringLiteral("PRAGMA user_version"), error))
            return 0;
    } else {
        if (!run(query, QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"),
                 error)
            || !run(query, QStringLiteral("SELECT max(version) FROM schema_version"), error))
            return 0;
    }
    ok = true;
    return query.next() ? query.value(0).toInt() : 0;
}

bool HistoryDatabase::upgradeSchema(QString &error)
{
    QSqlDatabase db = database();
    for (;;) {
        bool ok = false;
        const int version = schemaVersion(ok, error);
        if (!ok)
            return false;
        if (version == SchemaVersion)
            return true;
        if (version > SchemaVersion) {
            error = QStringLiteral("the history has schema version %1, newer than this program's %2")
                        .arg(version)
                        .arg(SchemaVersion);
            return false;
        }
        if (!db.transaction()) {
            error = errorText(db.lastError());
            return false;
        }
        QSqlQuery query(db);
        // A step runs in one transaction with the version's bump.
        QStringList statements = HistorySchema::migrationStep(version, where.isSQLite());
        // PRAGMA takes no bound value; the number is this program's own.
        statements.append(where.isSQLite()
                              ? QStringLiteral("PRAGMA user_version = %1").arg(version + 1)
                              : QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(version + 1));
        for (const QString &statement : qAsConst(statements)) {
            if (!run(query, statement, error)) {
                db.rollback();
                return false;
            }
        }
        if (!db.commit()) {
            error = errorText(db.lastError());
            db.rollback();
            return false;
        }
    }
}

QString HistoryDatabase::moveAside(QString &error)
{
    close();
    const QString stamp = QLocale::c().toString(QDateTime::currentDateTimeUtc(),
                                                QStringLiteral("yyyyMMdd-HHmmss"));
    const QString target = QStringLiteral("%1.damaged-%2").arg(where.filePath, stamp);
    QFile file(where.filePath);
    if (!file.rename(target)) {
        error = file.errorString();
        return QString();
    }
    // The WAL belongs to the damaged file; a new database must not replay it.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString companion = where.filePath + QLatin1String(suffix);
        if (QFile::exists(companion))
            QFile::rename(companion, target + QLatin1String(suffix));
    }
    return target;
}

QString HistoryDatabase::storedTime(const QDateTime &time)
{
    return QLocale::c().toString(time.toUTC(), QLatin1String(StoredTimeFormat));
}

QString HistoryDatabase::timeText() const
{
    return where.isSQLite() ? QStringLiteral("time")
                            : QStringLiteral("to_char(time, 'YYYY-MM-DD HH24:MI:SS.MS')");
}

qint64 HistoryDatabase::prune(const QDateTime &before, const QString &serverName, QString &error)
{
    QSqlQuery query(database());
    query.prepare(serverName.isEmpty()
                      ? QStringLiteral("DELETE FROM events WHERE time < ?")
                      : QStringLiteral("DELETE FROM events WHERE time < ? AND server = ?"));
    query.addBindValue(storedTime(before));
    if (!serverName.isEmpty())
        query.addBindValue(serverName);
    if (!query.exec()) {
        error = errorText(query.lastError());
        return -1;
    }
    return query.numRowsAffected();
}

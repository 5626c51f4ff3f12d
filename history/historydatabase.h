#ifndef HISTORYDATABASE_H
#define HISTORYDATABASE_H

#include "history/historylocation.h"
#include "history/historyschema.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

// One connection to the history, used by the thread that created it only.
// Opening brings the schema to the current version; every statement binds
// its values. The connection is removed from Qt's list on destruction.
class HistoryDatabase
{
public:
    // The version that PRAGMA user_version (SQLite) or the table
    // schema_version (PostgreSQL) holds once the schema is current.
    static constexpr int SchemaVersion = HistorySchema::Version;

    enum OpenResult { Opened, Failed, Damaged };

    HistoryDatabase(const HistoryLocation &location, const QString &connectionName);
    ~HistoryDatabase();

    const HistoryLocation &location() const { return where; }

    // Damaged: a SQLite file that is not a database or, with
    // `checkIntegrity`, fails its quick check (which reads every page);
    // nothing was changed. Failed: `error` says why.
    OpenResult open(QString &error, bool checkIntegrity = false);
    // For reading only: as open(), but a SQLite file in a folder that this
    // user cannot write is opened read-only (immutable when it has no WAL
    // to read), with no migration; a schema older than this program's is
    // read as it is.
    OpenResult openForReading(QString &error);
    void close();
    bool isOpen() const;
    QSqlDatabase database() const;

    // Renames a damaged SQLite file (and its WAL files) to
    // "<file>.damaged-<UTC time>"; returns the new name, empty on failure.
    QString moveAside(QString &error);

    // Deletes rows older than `before`; only those of `serverName` unless
    // it is empty. Returns the rows deleted, -1 on failure.
    qint64 prune(const QDateTime &before, const QString &serverName, QString &error);

    // The expression that selects the time as "yyyy-MM-dd HH:mm:ss.zzz" UTC.
    QString timeText() const;

    // The time as stored: UTC in this format, which sorts as text.
    static constexpr char StoredTimeFormat[] = "yyyy-MM-dd HH:mm:ss.zzz";
    static QString storedTime(const QDateTime &time);

private:
    Q_DISABLE_COPY(HistoryDatabase)

    bool upgradeSchema(QString &error);
    int schemaVersion(bool &ok, QString &error);

    const HistoryLocation where;
    const QString connectionName;
};

#endif // HISTORYDATABASE_H

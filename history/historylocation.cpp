#include "history/historylocation.h"
#include "history/historysettings.h"

#include <QDir>
#include <QSqlDatabase>

const QString HistoryLocation::SQLite = QStringLiteral("QSQLITE");
const QString HistoryLocation::PostgreSQL = QStringLiteral("QPSQL");
const QString HistoryLocation::DefaultFileName = QStringLiteral("events.sqlite");

HistoryLocation HistoryLocation::fromSettings(const HistorySettings &settings, const QString &configDir)
{
    HistoryLocation location;
    location.driver = settings.driver;
    const QString file = settings.file.isEmpty() ? DefaultFileName : settings.file;
    // QDir leaves an absolute name alone and resolves a relative one against `configDir`: with
    // /etc/app, ../data/h.sqlite becomes /etc/data/h.sqlite.
    location.filePath = QDir::cleanPath(QDir(configDir).absoluteFilePath(file));
    location.host = settings.host;
    location.port = settings.port;
    location.database = settings.database;
    location.user = settings.user;
    location.password = settings.password;
    return location;
}

HistoryLocation HistoryLocation::sqliteFile(const QString &path)
{
    HistoryLocation location;
    location.filePath = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return location;
}

QString HistoryLocation::displayName() const
{
    if (isSQLite())
        return QDir::toNativeSeparators(filePath);
    if (driver != PostgreSQL)
        return QStringLiteral("a database of driver %1").arg(driver);
    QString server = host.isEmpty() ? QStringLiteral("the local server") : host;
    // Port 0 means not set: no port is shown, and configure() leaves the driver's default.
    if (port > 0)
        server += QStringLiteral(":%1").arg(port);
    return QStringLiteral("PostgreSQL database %1 on %2")
        .arg(database.isEmpty() ? QStringLiteral("(default)") : database, server);
}

void HistoryLocation::configure(QSqlDatabase &db) const
{
    if (isSQLite()) {
        db.setDatabaseName(filePath);
        // A lock held longer than this fails the batch, which then waits in
        // memory and is written again later.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        return;
    }
    db.setHostName(host);
    if (port > 0)
        db.setPort(port);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    // In seconds, while the SQLite timeout above is in milliseconds.
    db.setConnectOptions(QStringLiteral("connect_timeout=5"));
}

#ifndef HISTORYLOCATION_H
#define HISTORYLOCATION_H

#include <QString>

struct HistorySettings;
class QSqlDatabase;

// Where the history lives: a SQLite file, or a PostgreSQL database that
// several servers share. Built from [History] and the INI's folder.
struct HistoryLocation
{
    static const QString SQLite;     // "QSQLITE"
    static const QString PostgreSQL; // "QPSQL"
    static const QString DefaultFileName; // events.sqlite

    QString driver = SQLite;
    QString filePath; // SQLite: absolute
    QString host;
    int port = 0;
    QString database;
    QString user;
    QString password;

    static HistoryLocation fromSettings(const HistorySettings &settings, const QString &configDir);
    static HistoryLocation sqliteFile(const QString &path);

    bool isSQLite() const { return driver == SQLite; }
    // For messages: the file, or the database and its server. Never the password.
    QString displayName() const;
    // Sets the connection's parameters; the caller opens it.
    void configure(QSqlDatabase &db) const;
};

#endif // HISTORYLOCATION_H

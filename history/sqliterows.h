#ifndef SQLITEROWS_H
#define SQLITEROWS_H

#include <QString>
#include <QVariant>
#include <QVariantList>

class QSqlDatabase;
struct sqlite3;
struct sqlite3_stmt;

// The rows of one SELECT read straight from the SQLite connection of a
// QSQLITE database, each text as SQLite keeps it (UTF-8). The export uses it
// because a QVariant, a UTF-16 QString and a UTF-8 copy for every field took
// most of its time. Debian's QSQLITE driver links the system's libsqlite3,
// so the connection's handle belongs to the library this code links.
class SqliteRows
{
public:
    SqliteRows() = default;
    ~SqliteRows();

    // Whether `db` is an open connection of the QSQLITE driver.
    static bool canRead(const QSqlDatabase &db);

    // Prepares `sql` on `db` (see canRead()) and binds `values` in order as
    // Qt would (integers as integers, the rest as text); false with the
    // reason in `error`.
    bool prepare(const QSqlDatabase &db, const QString &sql, const QVariantList &values, QString &error);
    // True at each row; false at the end, or on a failure that error() names.
    bool next();
    QString error() const { return failure; }

    // The field as UTF-8 when it holds text that is valid UTF-8, which
    // QString would give back unchanged; false for anything else, which
    // value() gives.
    bool utf8(int column, const char *&data, int &size) const;
    // The field as Qt's QSQLITE driver gives it.
    QVariant value(int column) const;

private:
    Q_DISABLE_COPY(SqliteRows)

    sqlite3 *connection = nullptr;
    sqlite3_stmt *statement = nullptr;
    QString failure;
};

#endif // SQLITEROWS_H

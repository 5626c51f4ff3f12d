#ifndef HISTORYROWS_H
#define HISTORYROWS_H

#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class SqliteRows;

// The rows of one SELECT of the history, read forward. From a QSQLITE
// connection they come straight from SQLite's statement (SqliteRows), each
// text as SQLite keeps it; from any other through QSqlQuery. Used in the
// thread of its connection only, and let go of before the connection closes.
class HistoryRows
{
public:
    HistoryRows();
    // An executed query, read through Qt whatever its driver.
    explicit HistoryRows(const QSqlQuery &query);
    ~HistoryRows();

    // True at each row; false at the end, or on a failure that error() names.
    bool next();
    QString error() const;

    // The field as UTF-8 when SQLite holds it as valid UTF-8 text, which
    // value() would give unchanged; false for anything else, and for rows
    // read through Qt.
    bool utf8(int column, const char *&data, int &size) const;
    // The field as the connection's Qt driver gives it.
    QVariant value(int column) const;

private:
    Q_DISABLE_COPY(HistoryRows)
    friend class HistoryQuery;

    // Reads the first row, so that a failure shows before the caller
    // takes the rows; false with the reason in `error`.
    bool start(QString &error);

    std::unique_ptr<SqliteRows> direct;
    std::optional<QSqlQuery> query;
    bool firstRead = false; // start() read a row that next() has yet to give
};

#endif // HISTORYROWS_H

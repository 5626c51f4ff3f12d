#ifndef HISTORYFILTER_H
#define HISTORYFILTER_H

#include "history/historytime.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>

class HistoryDatabase;
class QSqlQuery;

// Which rows of the history to show or export. Every value is bound to a
// placeholder; none is ever part of the SQL text.
struct HistoryFilter
{
    QDateTime since;        // invalid: from the first row
    QDateTime until;        // invalid: to the last row; exclusive
    QString scannerId;      // empty: any; else equal
    QString uid;            // empty: any; else equal
    QString actionContains; // empty: any; else a part of the action text, case as written

    // The fields of the event record, in their order: the columns of the
    // exported files and of the view.
    static QStringList columns();

    // At most this many rows that contain the action text are read through
    // the index on action and sorted; more are found by reading the rows in
    // the order asked, where the first page comes long before the last row.
    static constexpr qint64 SortedActionRows = 20000;

    // "SELECT <columns> FROM events WHERE ... ORDER BY <orderBy>", with `?`
    // for each value of values(). `orderBy` is one of columns() (or "id")
    // plus an optional " DESC"; anything else orders by id. `expectedRows`,
    // the count of countSql() when known, picks how the action text is found.
    QString selectSql(const HistoryDatabase &db, const QString &orderBy = QStringLiteral("id"),
                      qint64 expectedRows = -1) const;
    QString countSql(const HistoryDatabase &db) const;
    // "DELETE FROM events WHERE ...": the rows that countSql() counts.
    QString deleteSql(const HistoryDatabase &db) const;
    bool isEmpty() const;
    QVariantList values() const;

    // Prepares `query` with `sql` and binds values(); false when the SQL
    // cannot be prepared.
    bool prepare(QSqlQuery &query, const QString &sql) const;

private:
    // Scan: the text searched in each row read. Indexed: the rows whose
    // action is one of the distinct action texts that contain it.
    enum class ActionMatch { Scan, Indexed };

    QString where(bool sqlite, ActionMatch match) const;
};

#endif // HISTORYFILTER_H

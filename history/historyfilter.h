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
    QString result;         // empty: any; else equal (an eventResultName())

    // At most this many rows that contain the action text are read through
    // the index on action and sorted; more are found by reading the rows in
    // the order asked, where the first page comes long before the last row.
    static constexpr qint64 SortedActionRows = 20000;

    // Scan: the text searched in each row read. Indexed: the rows whose
    // action is one of the distinct action texts that contain it.
    enum class ActionMatch { Scan, Indexed };

    // " WHERE ..." with `?` for each value of values(); empty for no filter.
    QString where(const HistoryDatabase &db, ActionMatch match) const;
    // "DELETE FROM events WHERE ...": the rows that HistoryQuery::count() counts.
    QString deleteSql(const HistoryDatabase &db) const;
    bool isEmpty() const;
    QVariantList values() const;

    // Prepares `query` with `sql` and binds values(); false when the SQL
    // cannot be prepared.
    bool prepare(QSqlQuery &query, const QString &sql) const;
};

#endif // HISTORYFILTER_H

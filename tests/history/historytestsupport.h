#ifndef HISTORYTESTSUPPORT_H
#define HISTORYTESTSUPPORT_H

#include "history/historydatabase.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariantMap>
#include <QVector>

// Every row of `db`'s events in the order written, column name -> value
// (time as stored text, answer_sent as bool).
inline QVector<QVariantMap> historyRows(HistoryDatabase &db)
{
    QVector<QVariantMap> rows;
    QSqlQuery query(db.database());
    const QStringList columns{"server", "peer", "scanner_id", "uid_type", "uid", "buttons",
                              "action", "answer", "answer_sent", "result", "detail", "exchanges"};
    if (!query.exec(QStringLiteral("SELECT %1 AS time, %2 FROM events ORDER BY id")
                        .arg(db.timeText(), columns.join(QLatin1String(", ")))))
        return rows;
    while (query.next()) {
        QVariantMap row;
        row.insert(QStringLiteral("time"), query.value(0).toString());
        for (int i = 0; i < columns.size(); ++i)
            row.insert(columns.at(i), query.value(i + 1));
        row[QStringLiteral("answer_sent")] = row.value(QStringLiteral("answer_sent")).toBool();
        rows.append(row);
    }
    return rows;
}

// How many of `lines` start with `start`.
inline int countStarting(const QStringList &lines, const QString &start)
{
    int n = 0;
    for (const QString &line : lines)
        n += line.startsWith(start) ? 1 : 0;
    return n;
}

#endif // HISTORYTESTSUPPORT_H

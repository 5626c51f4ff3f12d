#include "history/historyquery.h"
#include "history/historydatabase.h"
#include "history/historyrows.h"
#include "history/sqliterows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <memory>

HistoryQuery::HistoryQuery(const HistoryDatabase &db, const HistoryFilter &filter)
    : db(db),
      filter(filter)
{
}

qint64 HistoryQuery::count(QString &error)
{
    QSqlQuery query(db.database());
    if (!filter.prepare(query,
                        QStringLiteral("SELECT count(*) FROM events")
                            + filter.where(db, HistoryFilter::ActionMatch::Indexed))
        || !query.exec() || !query.next()) {
        error = query.lastError().text();
        return -1;
    }
    counted = query.value(0).toLongLong();
    return counted;
}

QString HistoryQuery::selectSql(const HistoryOrder &order, qint64 limit, qint64 offset,
                                QVariantList &values) const
{
    QStringList columns;
    for (const EventField &field : EventFields)
        columns << QLatin1String(field.name);
    columns[EventField::Time] = db.timeText() + QStringLiteral(" AS time");

    // Only names of the record's own list reach the SQL text. The stored
    // time sorts as the time; ties keep the order of arrival.
    const QString direction = order.descending ? QStringLiteral(" DESC") : QString();
    QString orderBy = QStringLiteral("id") + direction;
    if (order.field >= 0 && order.field < EventFieldCount) {
        // "events.time": in PostgreSQL the alias would hide the column's own type.
        const QString column = order.field == EventField::Time ? QStringLiteral("events.time")
                                                               : QLatin1String(EventFields[order.field].name);
        orderBy = column + direction + QStringLiteral(", ") + orderBy;
    }
    const HistoryFilter::ActionMatch match = counted >= 0 && counted <= HistoryFilter::SortedActionRows
        ? HistoryFilter::ActionMatch::Indexed
        : HistoryFilter::ActionMatch::Scan;
    QString sql = QStringLiteral("SELECT %1 FROM events%2 ORDER BY %3")
                      .arg(columns.join(QLatin1String(", ")), filter.where(db, match), orderBy);
    values = filter.values();
    offset = qMax<qint64>(0, offset);
    if (limit >= 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        values << limit << offset;
    } else if (offset > 0) {
        // SQLite has no OFFSET without a LIMIT; a negative one is none.
        sql += db.location().isSQLite() ? QStringLiteral(" LIMIT -1 OFFSET ?") : QStringLiteral(" OFFSET ?");
        values << offset;
    }
    return sql;
}

bool HistoryQuery::select(const HistoryOrder &order, qint64 limit, qint64 offset, HistoryRows &rows,
                          QString &error, Reading reading)
{
    rows.direct.reset();
    rows.query.reset();
    rows.firstRead = false;
    QVariantList values;
    const QString sql = selectSql(order, limit, offset, values);
    if (SqliteRows::canRead(db.database())) {
        auto direct = std::make_unique<SqliteRows>();
        if (!direct->prepare(db.database(), sql, values, error))
            return false;
        rows.direct = std::move(direct);
        return rows.start(error);
    }
    QSqlQuery query(db.database());
    // A forward-only query streams its rows; PostgreSQL's client then drops
    // the rest when another statement runs on the connection.
    query.setForwardOnly(reading == ToTheEnd);
    if (!query.prepare(sql)) {
        error = query.lastError().text();
        return false;
    }
    for (const QVariant &value : qAsConst(values))
        query.addBindValue(value);
    if (!query.exec()) {
        error = query.lastError().text();
        return false;
    }
    rows.query = query;
    return true;
}

bool HistoryQuery::page(const HistoryOrder &order, qint64 limit, qint64 offset, HistoryPage &page,
                        QString &error)
{
    page = HistoryPage();
    page.total = count(error);
    HistoryRows rows;
    if (page.total < 0 || !select(order, limit, offset, rows, error))
        return false;
    while (rows.next()) {
        QVariantList row;
        row.reserve(EventFieldCount);
        for (int column = 0; column < EventFieldCount; ++column)
            row << rows.value(column);
        page.rows.append(row);
    }
    if (!rows.error().isEmpty()) {
        error = rows.error();
        return false;
    }
    return true;
}

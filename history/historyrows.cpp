#include "history/historyrows.h"
#include "history/sqliterows.h"

#include <QSqlError>

HistoryRows::HistoryRows() = default;

HistoryRows::HistoryRows(const QSqlQuery &executed)
    : query(executed)
{
}

HistoryRows::~HistoryRows() = default;

bool HistoryRows::start(QString &error)
{
    if (!direct)
        return true;
    firstRead = direct->next();
    if (!firstRead && !direct->error().isEmpty()) {
        error = direct->error();
        return false;
    }
    return true;
}

bool HistoryRows::next()
{
    if (direct) {
        if (firstRead) {
            firstRead = false;
            return true;
        }
        return direct->next();
    }
    return query && query->next();
}

QString HistoryRows::error() const
{
    if (direct)
        return direct->error();
    return query && query->lastError().isValid() ? query->lastError().text() : QString();
}

bool HistoryRows::utf8(int column, const char *&data, int &size) const
{
    return direct && direct->utf8(column, data, size);
}

QVariant HistoryRows::value(int column) const
{
    if (direct)
        return direct->value(column);
    return query ? query->value(column) : QVariant();
}

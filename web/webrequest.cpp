/*
 * Looks up query items by exact, case-sensitive name and tells reading methods from changing ones.
 */
#include "web/webrequest.h"

QString WebRequest::queryValue(const QString &name) const
{
    for (const auto &item : query) {
        // A null value becomes an empty string, since null means that the name is absent.
        if (item.first == name)
            return item.second.isNull() ? QStringLiteral("") : item.second;
    }
    return QString();
}

bool WebRequest::hasQuery(const QString &name) const
{
    for (const auto &item : query) {
        if (item.first == name)
            return true;
    }
    return false;
}

bool WebRequest::changesState() const
{
    return method != "GET" && method != "HEAD" && method != "OPTIONS";
}

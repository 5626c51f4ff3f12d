#ifndef WEBREQUEST_H
#define WEBREQUEST_H

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

// One HTTP request as the routes see it, taken apart by the HTTP library:
// no route ever reads raw request bytes.
struct WebRequest
{
    // Who sent it, as WebRoutes found before the route: no one, a read-only
    // token, or a signed-in session, a token or (without credentials) loopback.
    enum Role { None, ReadOnly, Full };

    // Bodies beyond this are not taken in; the request is answered 413.
    static constexpr int MaxBodyBytes = 64 * 1024;

    QByteArray method;                  // "GET"
    QString path;                       // decoded, without the query: "/api/v1/events"
    QList<QPair<QString, QString>> query; // decoded, in the order given
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QHostAddress peer;
    QByteArray body;
    bool bodyTooLarge = false;
    Role role = None;

    QByteArray header(const QByteArray &lowerCaseName) const { return headers.value(lowerCaseName); }
    // The first value of `name`; null when the query has none.
    QString queryValue(const QString &name) const;
    bool hasQuery(const QString &name) const;
    // GET, HEAD and OPTIONS change nothing.
    bool changesState() const;
};

#endif // WEBREQUEST_H

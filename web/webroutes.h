#ifndef WEBROUTES_H
#define WEBROUTES_H

#include "web/hostcheck.h"
#include "web/webrequest.h"
#include "web/webresponse.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

// The route table of the web interface: method and path to a handler, with
// the checks that every request passes first, in this order:
//  1. Host must name this interface (HostCheck): else 421;
//  2. a method that changes state needs an Origin of this interface when
//     it sends one: else 403;
//  3. a peer that is not loopback is refused (403) until a sign-in exists;
//  4. the path and method: 404, or 405 with Allow;
//  5. a body over WebRequest::MaxBodyBytes: 413.
// Every answer carries Cache-Control: no-store.
class WebRoutes
{
public:
    using Handler = std::function<WebResponse(const WebRequest &request)>;

    void setHostCheck(const HostCheck &check) { hostCheck = check; }
    // A path is matched as a whole; HEAD is answered by each GET route.
    // PUT, POST, DELETE and PATCH routes change state (WebRequest::changesState()).
    void add(const QByteArray &method, const QString &path, const Handler &handler);
    // Every path that starts with `prefix` and goes on ("/api/v1/tags/" and a UID).
    void addUnder(const QByteArray &method, const QString &prefix, const Handler &handler);

    WebResponse answer(const WebRequest &request) const;

private:
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
        bool prefix = false;
    };

    WebResponse route(const WebRequest &request) const;

    HostCheck hostCheck;
    QVector<Route> routes;
};

#endif // WEBROUTES_H

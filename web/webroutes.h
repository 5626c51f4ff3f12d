#ifndef WEBROUTES_H
#define WEBROUTES_H

#include "web/hostcheck.h"
#include "web/webrequest.h"
#include "web/webresponse.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <functional>

class WebAuth;

// The route table of the web interface: method and path to a handler, with
// the checks that every request passes first, in this order:
//  1. Host must name this interface (HostCheck): else 421;
//  2. a method that changes state needs an Origin of this interface when
//     it sends one: else 403;
//  3. the role (WebAuth): without credentials configured, a peer that is
//     not loopback is refused (403); with them, a request without a valid
//     session or token gets 401, except the health checks, the sign-in and
//     the pages (addPage), so that the sign-in form can show;
//     a read-only token gets 403 for a method that changes state;
//  4. the path and method: 404, or 405 with Allow;
//  5. a body over WebRequest::MaxBodyBytes: 413.
// Every answer carries Cache-Control: no-store unless it sets its own.
class WebRoutes
{
public:
    using Handler = std::function<WebResponse(const WebRequest &request)>;

    // A route class's member as a handler; `owner` outlives the routes.
    template <class Owner>
    static Handler member(const Owner *owner, WebResponse (Owner::*handler)(const WebRequest &) const)
    {
        return [owner, handler](const WebRequest &request) { return (owner->*handler)(request); };
    }

    void setHostCheck(const HostCheck &check) { hostCheck = check; }
    // `auth` (not owned) outlives the routes; without one, loopback is Full
    // and every other peer refused.
    void setAuth(const WebAuth *auth) { this->auth = auth; }
    // A path is matched as a whole; HEAD is answered by each GET route.
    // PUT, POST, DELETE and PATCH routes change state (WebRequest::changesState()).
    void add(const QByteArray &method, const QString &path, const Handler &handler);
    // Every path that starts with `prefix` and goes on ("/api/v1/tags/" and a UID).
    void addUnder(const QByteArray &method, const QString &prefix, const Handler &handler);
    // A GET route that a client without a session may load too: a page.
    void addPage(const QString &path, const Handler &handler);

    WebResponse answer(const WebRequest &request) const;

private:
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
        bool prefix = false;
        bool page = false;
    };

    WebResponse route(const WebRequest &request) const;
    WebRequest::Role roleOf(const WebRequest &request) const;
    bool isPage(const WebRequest &request) const;

    HostCheck hostCheck;
    const WebAuth *auth = nullptr;
    QVector<Route> routes;
};

#endif // WEBROUTES_H

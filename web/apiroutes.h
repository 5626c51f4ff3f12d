#ifndef APIROUTES_H
#define APIROUTES_H

#include "protocol/eventformat.h"
#include "web/webrequest.h"
#include "web/webresponse.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

class EventRing;
class EventStream;
class MessageRing;
class OvdHost;
class WebRoutes;

// The read-only routes on the running host: health (/livez, /readyz), the
// metrics (/metrics) and the API (/api/v1/...). Each answer reads the host
// as it is at that moment, on the Qt thread.
class ApiRoutes
{
public:
    static constexpr int DefaultEventLimit = 50;

    // None is owned; all outlive the routes.
    ApiRoutes(const OvdHost *host, const EventRing *ring, const EventStream *stream, const MessageRing *messages);

    void addTo(WebRoutes &routes) const;

    // Why the server is not ready: empty when it listens, and its history
    // and broker (where enabled) work.
    QStringList notReadyReasons() const;
    QByteArray metrics() const;
    QJsonObject status() const;

private:
    WebResponse live(const WebRequest &request) const;
    WebResponse ready(const WebRequest &request) const;
    WebResponse metricsAnswer(const WebRequest &request) const;
    WebResponse statusAnswer(const WebRequest &request) const;
    WebResponse events(const WebRequest &request) const;
    WebResponse eventStream(const WebRequest &request) const;

    const OvdHost *const host;
    const EventRing *const ring;
    const EventStream *const stream;
    const MessageRing *const messages;
    const EventFormat format; // the --json record of each recent event
};

#endif // APIROUTES_H

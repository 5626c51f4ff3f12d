#include "web/webroutes.h"

namespace {

bool isLoopback(const QHostAddress &peer)
{
    bool mapped = false;
    const QHostAddress v4(peer.toIPv4Address(&mapped));
    return peer.isLoopback() || (mapped && v4.isLoopback());
}

} // namespace

void WebRoutes::add(const QByteArray &method, const QString &path, const Handler &handler)
{
    routes.append({method, path, handler, false});
}

void WebRoutes::addUnder(const QByteArray &method, const QString &prefix, const Handler &handler)
{
    routes.append({method, prefix, handler, true});
}

WebResponse WebRoutes::answer(const WebRequest &request) const
{
    WebResponse response = route(request);
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

WebResponse WebRoutes::route(const WebRequest &request) const
{
    if (!hostCheck.admits(request.header("host")))
        return WebResponse::error(421, QStringLiteral("this server does not answer for that Host"));
    const QByteArray origin = request.header("origin");
    if (request.changesState() && !origin.isEmpty() && !hostCheck.admitsOrigin(origin))
        return WebResponse::error(403, QStringLiteral("requests from another origin are refused"));
    if (!isLoopback(request.peer))
        return WebResponse::error(403, QStringLiteral("only loopback clients are served"));

    QByteArrayList allowed;
    for (const Route &candidate : routes) {
        const bool matches = candidate.prefix ? request.path.size() > candidate.path.size()
                                                    && request.path.startsWith(candidate.path)
                                              : candidate.path == request.path;
        if (!matches)
            continue;
        if (candidate.method == request.method || (request.method == "HEAD" && candidate.method == "GET")) {
            if (request.bodyTooLarge)
                return WebResponse::error(413, QStringLiteral("the request body is too large"));
            // The HTTP library leaves out the body of a HEAD answer itself.
            return candidate.handler(request);
        }
        allowed.append(candidate.method);
        if (candidate.method == "GET")
            allowed.append(QByteArrayLiteral("HEAD"));
    }
    if (allowed.isEmpty())
        return WebResponse::error(404, QStringLiteral("no such resource"));
    WebResponse response = WebResponse::error(405, QStringLiteral("method not allowed"));
    response.addHeader(QByteArrayLiteral("Allow"), allowed.join(", "));
    return response;
}

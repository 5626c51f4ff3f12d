/*
 * Takes each request through the access checks and then to its handler. The checks run from the
 * general to the particular: Host, Origin, the caller's role, then what that role may do; only
 * after them is the route table searched, so a refused caller does not learn which paths exist.
 * The table is filled by the route classes, and its order matters where an exact path and a prefix
 * overlap, because the first entry that fits both path and method answers.
 */
#include "web/webroutes.h"
#include "web/webauth.h"

namespace {

bool isLoopback(const QHostAddress &peer)
{
    bool mapped = false;
    const QHostAddress v4(peer.toIPv4Address(&mapped));
    return peer.isLoopback() || (mapped && v4.isLoopback());
}

// Open to everyone: the health checks, for service managers, and the sign-in.
bool isOpen(const WebRequest &request)
{
    return request.path == QLatin1String("/livez") || request.path == QLatin1String("/readyz")
        || (request.path == QLatin1String("/api/v1/login") && request.method == "POST");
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

// A page can be fetched without signing in when credentials are configured, so its handler must
// give away nothing that needs a role.
void WebRoutes::addPage(const QString &path, const Handler &handler)
{
    routes.append({QByteArrayLiteral("GET"), path, handler, false, true});
}

bool WebRoutes::isPage(const WebRequest &request) const
{
    if (request.method != "GET" && request.method != "HEAD")
        return false;
    for (const Route &candidate : routes) {
        if (candidate.page && candidate.path == request.path)
            return true;
    }
    return false;
}

WebResponse WebRoutes::answer(const WebRequest &request) const
{
    WebResponse response = route(request);
    // The comparison is case-sensitive: a handler that wants its own caching must spell the name
    // exactly so, or no-store is added beside it.
    for (const auto &header : qAsConst(response.headers)) {
        if (header.first == "Cache-Control")
            return response;
    }
    response.addHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

WebRequest::Role WebRoutes::roleOf(const WebRequest &request) const
{
    if (auth)
        return auth->roleOf(request);
    // Without a WebAuth the rule is the one WebAuth applies when no credentials are configured.
    return isLoopback(request.peer) ? WebRequest::Full : WebRequest::None;
}

WebResponse WebRoutes::route(const WebRequest &request) const
{
    if (!hostCheck.admits(request.header("host")))
        return WebResponse::error(421, QStringLiteral("this server does not answer for that Host"));
    const QByteArray origin = request.header("origin");
    // Only a changing request that names a foreign origin is refused here; one without the header
    // passes, as programs other than browsers commonly send none.
    if (request.changesState() && !origin.isEmpty() && !hostCheck.admitsOrigin(origin))
        return WebResponse::error(403, QStringLiteral("requests from another origin are refused"));
    const WebRequest::Role role = roleOf(request);
    // With no credentials there is nothing to sign in with, so the answer is 403 and not 401. It
    // comes before the open paths and pages and so holds for them too.
    if (role == WebRequest::None && (!auth || !auth->hasCredentials()))
        return WebResponse::error(403, QStringLiteral("only loopback clients are served"));
    if (role == WebRequest::None && !isOpen(request) && !isPage(request)) {
        WebResponse refused = WebResponse::error(401, QStringLiteral("sign in, or send a token"));
        refused.addHeader(QByteArrayLiteral("WWW-Authenticate"), QByteArrayLiteral("Bearer"));
        return refused;
    }
    // Goes by the method, so even POST /api/v1/tags/preview counts as a change; logout is
    // excepted.
    if (role == WebRequest::ReadOnly && request.changesState() && request.path != QLatin1String("/api/v1/logout"))
        return WebResponse::error(403, QStringLiteral("a read-only token changes nothing"));

    QByteArrayList allowed;
    for (const Route &candidate : routes) {
        // A prefix needs at least one character after it: /api/v1/tags/ alone does not match its
        // own prefix, so a handler never gets an empty rest.
        const bool matches = candidate.prefix ? request.path.size() > candidate.path.size()
                                                    && request.path.startsWith(candidate.path)
                                              : candidate.path == request.path;
        if (!matches)
            continue;
        if (candidate.method == request.method || (request.method == "HEAD" && candidate.method == "GET")) {
            // Checked only once a route fits, so an unknown path gives 404 and a wrong method 405
            // even when the body is too large.
            if (request.bodyTooLarge)
                return WebResponse::error(413, QStringLiteral("the request body is too large"));
            // The HTTP library leaves out the body of a HEAD answer itself.
            WebRequest withRole = request;
            withRole.role = role;
            return candidate.handler(withRole);
        }
        // The path fits but the method does not: the search goes on, as a later entry may take it,
        // and the methods are kept for the Allow header.
        allowed.append(candidate.method);
        if (candidate.method == "GET")
            allowed.append(QByteArrayLiteral("HEAD"));
    }
    // No method collected means that no entry had this path; otherwise the path exists and the
    // answer is 405.
    if (allowed.isEmpty())
        return WebResponse::error(404, QStringLiteral("no such resource"));
    WebResponse response = WebResponse::error(405, QStringLiteral("method not allowed"));
    response.addHeader(QByteArrayLiteral("Allow"), allowed.join(", "));
    return response;
}

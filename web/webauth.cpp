/*
 * Decides what a request may do, from its peer address, Bearer token or session cookie, and runs
 * the sign-in that hands out that cookie. The constructor turns the configured token digests into
 * bytes once; after that roleOf() is asked for each request that passes the routes' Host and
 * Origin checks, before a handler runs. Login and logout open and close entries in the same
 * session store that roleOf() consults, so a closed session loses its role at the next request.
 */
#include "web/webauth.h"
#include "web/webroutes.h"
#include "web/websettings.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool isLoopback(const QHostAddress &peer)
{
    bool mapped = false;
    const QHostAddress v4(peer.toIPv4Address(&mapped));
    return peer.isLoopback() || (mapped && v4.isLoopback());
}

// Same length, and every byte looked at whatever the first difference.
bool sameDigest(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    uchar difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= uchar(a.at(i)) ^ uchar(b.at(i));
    return difference == 0;
}

bool anyDigest(const QVector<QByteArray> &digests, const QByteArray &digest)
{
    bool found = false;
    // The comparison stands left of || so that it runs for every candidate; the other way round, a
    // match would skip the rest and the time taken would tell its position.
    for (const QByteArray &candidate : digests)
        found = sameDigest(candidate, digest) || found;
    return found;
}

QVector<QByteArray> digestsOf(const QStringList &entries, const QString &key, QStringList &problems)
{
    QVector<QByteArray> digests;
    for (QString entry : entries) {
        if (entry.startsWith(QLatin1String("sha256:"), Qt::CaseInsensitive))
            entry = entry.mid(7);
        const QByteArray digest = QByteArray::fromHex(entry.toLatin1());
        // fromHex() skips characters that are not hex digits, so its result alone proves nothing.
        // A stray character followed by 63 digits still decodes to 32 bytes, the first digit
        // padded with a zero; only the comparison with the text written back catches it.
        if (entry.size() != 64 || digest.size() != 32 || digest.toHex() != entry.toLower().toLatin1()) {
            problems.append(QStringLiteral("%1: an entry is not the SHA-256 of a token (64 hex digits); it is ignored")
                                .arg(key));
            continue;
        }
        digests.append(digest);
    }
    return digests;
}

// The first cookie of that name wins, and its value may itself contain '='. A missing cookie and
// an empty one both come back empty, which callers take as no session.
QByteArray cookieValue(const QByteArray &header, const QByteArray &name)
{
    for (const QByteArray &pair : header.split(';')) {
        const QByteArray item = pair.trimmed();
        if (item.startsWith(name + '='))
            return item.mid(name.size() + 1);
    }
    return QByteArray();
}

// The scheme is matched in any case. Another scheme, or "Bearer" with nothing after it, gives an
// empty token, and roleOf() then goes on to the cookie.
QByteArray bearerToken(const QByteArray &header)
{
    const QByteArray scheme("bearer ");
    if (header.size() <= scheme.size() || header.left(scheme.size()).toLower() != scheme)
        return QByteArray();
    return header.mid(scheme.size()).trimmed();
}

} // namespace

// A bad token entry does not stop the construction: it is left out and noted in tokenProblems,
// which WebInterface::start() logs. The cookie is marked Secure only when both TLS files are
// named.
WebAuth::WebAuth(const WebSettings &settings)
    : credentials(settings.hasCredentials()),
      secureCookie(!settings.certFile.isEmpty() && !settings.keyFile.isEmpty()),
      password(settings.passwordHash)
{
    fullTokens = digestsOf(settings.tokens, QStringLiteral("Web/Tokens"), tokenProblems);
    readOnlyTokens = digestsOf(settings.readOnlyTokens, QStringLiteral("Web/ReadOnlyTokens"), tokenProblems);
}

WebRequest::Role WebAuth::roleOf(const WebRequest &request) const
{
    // Without credentials only the peer address counts; tokens and cookies are not looked at.
    if (!credentials)
        return isLoopback(request.peer) ? WebRequest::Full : WebRequest::None;
    const QByteArray token = bearerToken(request.header("authorization"));
    // A token that was sent decides alone: an unknown one gives None even beside a valid session
    // cookie. One listed in both settings is Full, as that list is asked first.
    if (!token.isEmpty()) {
        const QByteArray digest = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
        if (anyDigest(fullTokens, digest))
            return WebRequest::Full;
        return anyDigest(readOnlyTokens, digest) ? WebRequest::ReadOnly : WebRequest::None;
    }
    const QByteArray session = cookieValue(request.header("cookie"), CookieName);
    return !session.isEmpty() && sessions.isOpen(session) ? WebRequest::Full : WebRequest::None;
}

void WebAuth::addTo(WebRoutes &routes)
{
    routes.setAuth(this);
    routes.add("POST", QStringLiteral("/api/v1/login"), [this](const WebRequest &request) { return login(request); });
    routes.add("POST", QStringLiteral("/api/v1/logout"), [this](const WebRequest &request) { return logout(request); });
    routes.add("GET", QStringLiteral("/api/v1/session"), [this](const WebRequest &request) { return session(request); });
}

// What the pages need to know of their user: whether it may change
// anything, and whether signing out means anything.
WebResponse WebAuth::session(const WebRequest &request) const
{
    // WebRoutes::route() turns away requests without a role before this handler, so a role other
    // than Full is read-only here, and with credentials an absent token means the session cookie
    // gave the role.
    QString via = QStringLiteral("loopback");
    if (credentials)
        via = bearerToken(request.header("authorization")).isEmpty() ? QStringLiteral("session") : QStringLiteral("token");
    return WebResponse::json(
        200, QJsonObject{{QStringLiteral("role"), request.role == WebRequest::Full ? QStringLiteral("full")
                                                                                   : QStringLiteral("read_only")},
                         {QStringLiteral("via"), via},
                         {QStringLiteral("password"), !password.isNull()}});
}

WebResponse WebAuth::login(const WebRequest &request)
{
    // Asked before the body is parsed or the password verified, so a peer that has to wait costs
    // no hashing.
    if (const int wait = throttle.waitSeconds(request.peer)) {
        WebResponse refused = WebResponse::error(429, QStringLiteral("too many failed sign-ins; try again later"));
        refused.addHeader(QByteArrayLiteral("Retry-After"), QByteArray::number(wait));
        return refused;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    // Reading the value before the error check is harmless: a document that failed to parse gives
    // an empty object. The 400 below does not count as a failed sign-in.
    const QJsonValue given = document.object().value(QLatin1String("password"));
    if (error.error != QJsonParseError::NoError || !document.isObject() || !given.isString())
        return WebResponse::error(400, QStringLiteral("expected {\"password\": \"...\"}"));
    // A missing PasswordHash is verified against a stand-in: the same work.
    if (!password.verify(given.toString().toUtf8())) {
        throttle.failed(request.peer);
        return WebResponse::error(401, QStringLiteral("wrong password"));
    }
    throttle.succeeded(request.peer);
    // The browser is told to drop the cookie after the same lifetime the session store declares.
    QByteArray cookie = QByteArray(CookieName) + '=' + sessions.open()
        + "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" + QByteArray::number(WebSessions::LifetimeSeconds);
    // Browsers do not send a Secure cookie over plain HTTP to other hosts, so without TLS the
    // attribute would break the sign-in.
    if (secureCookie)
        cookie += "; Secure";
    WebResponse answer;
    answer.status = 204;
    answer.addHeader(QByteArrayLiteral("Set-Cookie"), cookie);
    return answer;
}

WebResponse WebAuth::logout(const WebRequest &request)
{
    const QByteArray session = cookieValue(request.header("cookie"), CookieName);
    // Logging out without a cookie, as a token client does, still answers 204.
    if (!session.isEmpty())
        sessions.close(session);
    WebResponse answer;
    answer.status = 204;
    // A browser replaces a cookie only when name and path agree, so Path must stay the same as in
    // login(); Max-Age=0 then deletes it.
    answer.addHeader(QByteArrayLiteral("Set-Cookie"),
                     QByteArray(CookieName) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"
                         + (secureCookie ? "; Secure" : ""));
    return answer;
}

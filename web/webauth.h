#ifndef WEBAUTH_H
#define WEBAUTH_H

#include "web/loginthrottle.h"
#include "web/passwordhash.h"
#include "web/webrequest.h"
#include "web/webresponse.h"
#include "web/websessions.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

class WebRoutes;
struct WebSettings;

// Who a request is: a signed-in session or a Bearer token (Full), a
// read-only token (ReadOnly), or no one. Without any credential configured,
// loopback clients are Full and the others no one. Holds the sessions, the
// sign-in's throttle and the routes POST /api/v1/login and /logout.
class WebAuth
{
public:
    static constexpr char CookieName[] = "ovd_session";

    explicit WebAuth(const WebSettings &settings);

    bool hasCredentials() const { return credentials; }
    WebRequest::Role roleOf(const WebRequest &request) const;
    // Entries of Web/Tokens and Web/ReadOnlyTokens that are not SHA-256
    // digests, one line each (without the entry), for the start's lines.
    QStringList problems() const { return tokenProblems; }

    // `this` outlives `routes`.
    void addTo(WebRoutes &routes);

private:
    WebResponse login(const WebRequest &request);
    WebResponse logout(const WebRequest &request);
    WebResponse session(const WebRequest &request) const;

    const bool credentials;
    const bool secureCookie;
    const PasswordHash password;
    QVector<QByteArray> fullTokens;     // SHA-256 digests
    QVector<QByteArray> readOnlyTokens; // SHA-256 digests
    QStringList tokenProblems;
    WebSessions sessions;
    LoginThrottle throttle;
};

#endif // WEBAUTH_H

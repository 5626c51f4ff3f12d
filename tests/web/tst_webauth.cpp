/*
 * Tests password hashing, the role a request gets from its token or session, sign-in and sign-out,
 * the throttle on failed sign-ins and the limit on open sessions. The role and sign-in tests
 * register WebAuth in a WebRoutes table and judge it by the answers to hand-made requests. Tokens
 * are configured as digests and sent in plain form, while a session cookie is taken from the login
 * answer and sent back in later requests. Hashes and the session store are also tested directly,
 * without routes.
 */
#include "web/passwordhash.h"
#include "web/webauth.h"
#include "web/webroutes.h"
#include "web/websessions.h"
#include "web/websettings.h"
#include "support/testmain.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

// Must agree with the address and port given to each HostCheck below, so that requests get past it
// and the answer depends on credentials and peer.
const QByteArray Host("127.0.0.1:8080");
const QByteArray FullToken("full-token-1");
const QByteArray ReadToken("read-token-1");

// The form in which the settings take a token: its SHA-256 as 64 lower-case hex digits.
QString digestOf(const QByteArray &token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token, QCryptographicHash::Sha256).toHex());
}

// The peer varies while the Host header stays the same, so a remote caller differs from a local
// one by address alone.
WebRequest request(const QByteArray &method, const QString &path, const QString &peer = QStringLiteral("127.0.0.1"))
{
    WebRequest r;
    r.method = method;
    r.path = path;
    r.peer = QHostAddress(peer);
    r.headers.insert("host", Host);
    return r;
}

// Keeps only the name=value pair, which is what a Cookie header carries: "ovd_session=abc; Path=/"
// becomes "ovd_session=abc". Empty if the answer sets no cookie.
QByteArray sessionCookie(const WebResponse &answer)
{
    for (const auto &header : answer.headers) {
        if (header.first == "Set-Cookie")
            return header.second.split(';').first();
    }
    return QByteArray();
}

// The routes with the password "pw" and a GET /x.
struct PasswordRoutes
{
    // The settings are built inside the initializer because auth takes them when it is
    // constructed. Each fixture makes a fresh hash and a fresh WebAuth, so sessions and failed
    // sign-ins do not carry over between tests.
    PasswordRoutes()
        : auth([] {
              WebSettings settings;
              settings.passwordHash = PasswordHash::make("pw").text();
              return settings;
          }())
    {
        routes.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 8080));
        auth.addTo(routes);
        routes.add("GET", QStringLiteral("/x"), [](const WebRequest &) { return WebResponse::text(200, "ok"); });
    }

    // Declared before routes, so it is constructed first and destroyed last; what addTo()
    // registered in routes goes away before auth does.
    WebAuth auth;
    WebRoutes routes;
};

} // namespace

// The password hash, and the role of each request as WebRoutes finds it
// with WebAuth, without a socket.
class TestWebAuth : public QObject
{
    Q_OBJECT

private slots:
    void hashVerifies();
    void roles_data();
    void roles();
    void signInAndOut();
    void failedSignInsAreThrottled();
    void sessionsAreBounded();
};

void TestWebAuth::hashVerifies()
{
    const PasswordHash hash = PasswordHash::make("correct horse");
    // Pins the cost settings written into new hashes: 19456 KiB of memory, 2 passes and 1 lane.
    // Changing them in PasswordHash makes this line fail.
    QVERIFY(hash.text().startsWith(QLatin1String("$argon2id$v=19$m=19456,t=2,p=1$")));
    QVERIFY(hash.verify("correct horse"));
    QVERIFY(!hash.verify("correct horsE"));
    QVERIFY(!hash.verify(""));
    QVERIFY(PasswordHash::make("correct horse").text() != hash.text()); // a salt of its own
    // A hash that was never set matches nothing, not even the empty password.
    QVERIFY(!PasswordHash().verify(""));
    // Text that cannot be parsed as a hash counts as a mismatch.
    QVERIFY(!PasswordHash(QStringLiteral("$argon2id$garbage")).verify("correct horse"));

    // A Web/PasswordHash line written by the reference Argon2 library (the
    // one earlier versions used), with a fixed salt: it must keep working.
    const PasswordHash earlier(QStringLiteral("$argon2id$v=19$m=19456,t=2,p=1$Zml4dHVyZS1zYWx0LTE2Yg$"
                                              "yky2btn0XjDDBvQ8Wziz4ILWMcYRPnRzbdTX3CCWvko"));
    QVERIFY(earlier.verify("correct horse"));
    QVERIFY(!earlier.verify("correct horsE"));
}

// Rows starting with "none" run without any credentials configured, where the peer address
// decides; all others run with two full tokens and one read-only token.
void TestWebAuth::roles_data()
{
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<int>("status");

    const QString remote = QStringLiteral("192.0.2.7");
    const QString x = QStringLiteral("/x");
    const QByteArray full = "Bearer " + FullToken;
    const QByteArray read = "Bearer " + ReadToken;
    QTest::newRow("none: loopback") << false << QByteArray("GET") << x << "127.0.0.1" << QByteArray() << 200;
    QTest::newRow("none: loopback POST") << false << QByteArray("POST") << x << "::1" << QByteArray() << 200;
    QTest::newRow("none: remote") << false << QByteArray("GET") << x << remote << QByteArray() << 403;
    // The health paths are open only once credentials exist; without them a remote peer is refused
    // here as well.
    QTest::newRow("none: remote livez") << false << QByteArray("GET") << "/livez" << remote << QByteArray() << 403;
    QTest::newRow("set: loopback, nothing sent") << true << QByteArray("GET") << x << "127.0.0.1" << QByteArray() << 401;
    QTest::newRow("set: livez open") << true << QByteArray("GET") << "/livez" << remote << QByteArray() << 200;
    QTest::newRow("set: readyz open") << true << QByteArray("GET") << "/readyz" << remote << QByteArray() << 200;
    // Being open depends on the method as well as the path: signing in is a POST, so a GET of the
    // same path needs credentials.
    QTest::newRow("set: GET login is not open") << true << QByteArray("GET") << "/api/v1/login" << remote
                                                << QByteArray() << 401;
    QTest::newRow("set: logout needs a session") << true << QByteArray("POST") << "/api/v1/logout" << remote
                                                 << QByteArray() << 401;
    QTest::newRow("full token, remote") << true << QByteArray("GET") << x << remote << full << 200;
    QTest::newRow("full token POST") << true << QByteArray("POST") << x << remote << full << 200;
    QTest::newRow("scheme in lower case") << true << QByteArray("GET") << x << remote << "bearer " + FullToken << 200;
    QTest::newRow("read-only GET") << true << QByteArray("GET") << x << remote << read << 200;
    QTest::newRow("read-only HEAD") << true << QByteArray("HEAD") << x << remote << read << 200;
    // 403 and not 401: the token is known, but its role does not allow the method.
    QTest::newRow("read-only POST") << true << QByteArray("POST") << x << remote << read << 403;
    QTest::newRow("read-only DELETE") << true << QByteArray("DELETE") << x << remote << read << 403;
    // The exception to the rule above: a read-only caller may POST to log out.
    QTest::newRow("read-only logout") << true << QByteArray("POST") << "/api/v1/logout" << remote << read << 204;
    QTest::newRow("unknown token") << true << QByteArray("GET") << x << remote << QByteArray("Bearer nope") << 401;
    // What is sent gets hashed before the comparison, so the digest of the digest matches nothing.
    // Reading the settings does not yield a usable token.
    QTest::newRow("the digest as token") << true << QByteArray("GET") << x << remote
                                         << "Bearer " + digestOf(FullToken).toLatin1() << 401;
    QTest::newRow("token with a prefix") << true << QByteArray("GET") << x << remote << "Bearer x" + FullToken << 401;
    QTest::newRow("Basic scheme") << true << QByteArray("GET") << x << remote << "Basic " + FullToken << 401;
    QTest::newRow("401 before 404") << true << QByteArray("GET") << "/nothing" << remote << QByteArray() << 401;
}

void TestWebAuth::roles()
{
    QFETCH(bool, credentials);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QString, peer);
    QFETCH(QByteArray, authorization);
    QFETCH(int, status);

    WebSettings settings;
    if (credentials) {
        // The token in use stands second, so the lookup has to go past an entry that does not
        // match.
        settings.tokens = QStringList{digestOf("other"), digestOf(FullToken)};
        // A digest may carry a sha256: prefix or stand bare as above; the check on problems()
        // shows that both spellings are accepted.
        settings.readOnlyTokens = QStringList{QStringLiteral("sha256:") + digestOf(ReadToken)};
    }
    WebAuth auth(settings);
    QVERIFY(auth.problems().isEmpty());
    WebRoutes routes;
    routes.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 8080));
    auth.addTo(routes);
    // Written by the handler through a reference, so it must stay alive as long as requests are
    // answered.
    WebRequest::Role seen = WebRequest::None;
    const auto handler = [&seen](const WebRequest &r) {
        seen = r.role;
        return WebResponse::text(200, "ok");
    };
    // HEAD is not registered, yet the read-only HEAD row expects 200: the GET handler has to serve
    // it. The login and logout paths come from WebAuth itself.
    for (const QString &route : {QStringLiteral("/x"), QStringLiteral("/livez"), QStringLiteral("/readyz")}) {
        routes.add("GET", route, handler);
        routes.add("POST", route, handler);
        routes.add("DELETE", route, handler);
    }

    WebRequest r = request(method, path, peer);
    // An empty column means no header at all, not a header with an empty value.
    if (!authorization.isEmpty())
        r.headers.insert("authorization", authorization);
    const WebResponse answer = routes.answer(r);
    QCOMPARE(answer.status, status);
    // Loopback without configured credentials counts as Full, so every row but the read-only ones
    // expects that role.
    if (status == 200 && path == QLatin1String("/x"))
        QCOMPARE(seen, authorization.contains(ReadToken) ? WebRequest::ReadOnly : WebRequest::Full);
}

void TestWebAuth::signInAndOut()
{
    PasswordRoutes fixture;
    WebRoutes &routes = fixture.routes;

    WebRequest login = request("POST", QStringLiteral("/api/v1/login"));
    login.body = R"({"password": "pw"})";
    const WebResponse in = routes.answer(login);
    QCOMPARE(in.status, 204);
    const QByteArray cookie = sessionCookie(in);
    QVERIFY(cookie.startsWith("ovd_session="));
    // sizeof counts the closing NUL, hence the -1: 12 characters of name and equals sign plus 43
    // of value make 55.
    QCOMPARE(cookie.size(), int(sizeof "ovd_session=") - 1 + 43);

    WebRequest get = request("GET", QStringLiteral("/x"));
    // The session cookie has to be found behind another one in the same header.
    get.headers.insert("cookie", "other=1; " + cookie);
    QCOMPARE(routes.answer(get).status, 200);
    WebRequest forged = get;
    // Changes the last character only, and picks A or B so that it differs from the real one.
    forged.headers.insert("cookie", cookie.left(cookie.size() - 1) + (cookie.endsWith('A') ? "B" : "A"));
    QCOMPARE(routes.answer(forged).status, 401);

    WebRequest logout = request("POST", QStringLiteral("/api/v1/logout"));
    logout.headers.insert("cookie", cookie);
    QCOMPARE(routes.answer(logout).status, 204);
    // The same request that passed before sign-out now fails: the session ends on the server,
    // whatever cookie the browser still sends.
    QCOMPARE(routes.answer(get).status, 401);
    QCOMPARE(routes.answer(logout).status, 401);

    // No body, JSON that is not an object, and a password that is not a string are malformed
    // requests, so they give 400 and not the 401 of a wrong password.
    for (const QByteArray &body : {QByteArray(), QByteArray("[\"pw\"]"), QByteArray("{\"password\": 1}")}) {
        login.body = body;
        QCOMPARE(routes.answer(login).status, 400);
    }
}

void TestWebAuth::failedSignInsAreThrottled()
{
    PasswordRoutes fixture;
    WebRoutes &routes = fixture.routes;

    WebRequest wrong = request("POST", QStringLiteral("/api/v1/login"));
    wrong.body = R"({"password": "nope"})";
    // The failure that reaches the limit still gets 401; only the next attempt is held back.
    for (int i = 0; i < LoginThrottle::FailureLimit; ++i)
        QCOMPARE(routes.answer(wrong).status, 401);
    // Copies the peer too, so the right password comes from the address that used up its attempts
    // and is refused all the same.
    WebRequest right = wrong;
    right.body = R"({"password": "pw"})";
    const WebResponse refused = routes.answer(right);
    QCOMPARE(refused.status, 429);
    bool retryAfter = false;
    for (const auto &header : refused.headers) {
        // toInt() gives 0 for text that is not a number, so the lower bound also rejects an
        // unreadable value.
        if (header.first == "Retry-After")
            retryAfter = header.second.toInt() > 0 && header.second.toInt() <= LoginThrottle::WindowSeconds;
    }
    QVERIFY(retryAfter);
    // Another address is not held up by this one.
    right.peer = QHostAddress(QStringLiteral("::1"));
    QCOMPARE(routes.answer(right).status, 204);
}

void TestWebAuth::sessionsAreBounded()
{
    WebSessions sessions;
    const QByteArray first = sessions.open();
    // With the first session that makes Limit + 1 openings, one more than fit. Opening still
    // succeeds, and it is the oldest session that gives way.
    QByteArray last;
    for (int i = 0; i < WebSessions::Limit; ++i)
        last = sessions.open();
    QCOMPARE(sessions.count(), WebSessions::Limit);
    QVERIFY(!sessions.isOpen(first));
    QVERIFY(sessions.isOpen(last));
}

OVD_TEST_GUILESS_MAIN(TestWebAuth)
#include "tst_webauth.moc"

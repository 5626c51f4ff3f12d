#include "web/hostcheck.h"
#include "web/pageroutes.h"
#include "web/webauth.h"
#include "web/webroutes.h"
#include "web/websettings.h"
#include "support/testmain.h"

#include <QCryptographicHash>
#include <QtTest>

// The pages compiled into the program, through the route table, as a
// browser and an attacker would ask for them.
class TestPageRoutes : public QObject
{
    Q_OBJECT

private slots:
    void paths_data();
    void paths();
    void headersAndRevalidation();
    void pagesLoadWithoutASession();
};

namespace {

// Sent as it stands in the Authorization header; the settings get only its SHA-256 digest.
const QByteArray Token("a token for the test");

// A request from loopback whose Host agrees with the host check the tests install. A test that
// wants another sender changes peer and leaves the Host header alone.
WebRequest request(const QString &path, const QByteArray &method = "GET")
{
    WebRequest request;
    request.method = method;
    request.path = path;
    request.headers.insert("host", "127.0.0.1:8080");
    request.peer = QHostAddress(QHostAddress::LocalHost);
    return request;
}

// The first header with exactly this spelling, upper and lower case included. A missing header
// gives an empty array, so comparing with a non-empty value also proves that the header is there.
QByteArray header(const WebResponse &response, const QByteArray &name)
{
    for (const auto &item : response.headers) {
        if (item.first == name)
            return item.second;
    }
    return QByteArray();
}

} // namespace

// The path as the HTTP library hands it over: decoded, without the query.
void TestPageRoutes::paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");

    QTest::newRow("/") << "/" << 200 << QByteArray("text/html; charset=utf-8");
    QTest::newRow("/app.js") << "/app.js" << 200 << QByteArray("text/javascript; charset=utf-8");
    QTest::newRow("/style.css") << "/style.css" << 200 << QByteArray("text/css; charset=utf-8");
    QTest::newRow("/icon.svg") << "/icon.svg" << 200 << QByteArray("image/svg+xml");
    // Each page has one address: the start page answers at / and not under its file name as well.
    QTest::newRow("index.html only as /") << "/index.html" << 404 << QByteArray();
    QTest::newRow("the resource file itself") << "/pages.qrc" << 404 << QByteArray();
    QTest::newRow("..") << "/.." << 404 << QByteArray();
    QTest::newRow("../ to a file") << "/../pages/app.js" << 404 << QByteArray();
    QTest::newRow("./app.js") << "/./app.js" << 404 << QByteArray();
    QTest::newRow("double slash") << "//app.js" << 404 << QByteArray();
    QTest::newRow("resource path") << "/:/web/pages/app.js" << 404 << QByteArray();
    // Paths arrive decoded, so these percent signs are plain characters and must not be decoded a
    // second time into dots.
    QTest::newRow("encoded, left as is") << "/%2e%2e/app.js" << 404 << QByteArray();
    QTest::newRow("backslash") << "/..\\app.js" << 404 << QByteArray();
    // The length is given because the text would otherwise end at the NUL and become /app.js,
    // which answers 200. It counts 7 characters, the NUL and 4 more, 12 in all.
    QTest::newRow("NUL after a name") << QString::fromUtf8("/app.js\0.png", 12) << 404 << QByteArray();
    QTest::newRow("folder") << "/pages/" << 404 << QByteArray();
    QTest::newRow("upper case") << "/APP.JS" << 404 << QByteArray();
}

void TestPageRoutes::paths()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);

    const PageRoutes pages;
    WebRoutes routes;
    routes.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 8080));
    pages.addTo(routes);
    const WebResponse response = routes.answer(request(path));
    QCOMPARE(response.status, status);
    // The 404 rows carry an empty content type only to fill the column; it is not compared.
    if (status == 200) {
        QCOMPARE(response.contentType, contentType);
        QVERIFY(!response.body.isEmpty());
    }
}

void TestPageRoutes::headersAndRevalidation()
{
    const PageRoutes pages;
    WebRoutes routes;
    routes.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 8080));
    pages.addTo(routes);

    const WebResponse first = routes.answer(request(QStringLiteral("/")));
    QCOMPARE(first.status, 200);
    const QByteArray policy = header(first, "Content-Security-Policy");
    // The last condition rules out keywords such as 'unsafe-inline' and 'unsafe-eval', which would
    // loosen the policy even with the other directives in place.
    QVERIFY2(policy.contains("default-src 'self'") && policy.contains("script-src 'self'")
                 && policy.contains("frame-ancestors 'none'") && !policy.contains("unsafe"),
             policy.constData());
    QCOMPARE(header(first, "X-Content-Type-Options"), QByteArray("nosniff"));
    QCOMPARE(header(first, "X-Frame-Options"), QByteArray("DENY"));
    // One Cache-Control: the page's own, not the API's no-store beside it.
    int cacheControls = 0;
    // Counted by hand because header() stops at the first match and would not notice a second one.
    for (const auto &item : first.headers)
        cacheControls += item.first == "Cache-Control" ? 1 : 0;
    QCOMPARE(cacheControls, 1);
    QCOMPARE(header(first, "Cache-Control"), QByteArray("no-cache"));
    // A policy of script-src 'self' makes browsers refuse inline scripts, so one in the page would
    // not run.
    QVERIFY(!first.body.contains("<script>"));

    WebRequest again = request(QStringLiteral("/"));
    // Sending back the tag from the first answer must give 304 without a body; a tag that does not
    // match must give the whole page again.
    again.headers.insert("if-none-match", header(first, "ETag"));
    const WebResponse unchanged = routes.answer(again);
    QCOMPARE(unchanged.status, 304);
    QVERIFY(unchanged.body.isEmpty());
    again.headers.insert("if-none-match", "\"something else\"");
    QCOMPARE(routes.answer(again).status, 200);
    // The tag differs between files, so a tag kept for one cannot confirm another.
    QVERIFY(header(routes.answer(request(QStringLiteral("/app.js"))), "ETag") != header(first, "ETag"));

    QCOMPARE(routes.answer(request(QStringLiteral("/"), "HEAD")).status, 200);
    QCOMPARE(routes.answer(request(QStringLiteral("/"), "POST")).status, 405);
}

// With credentials, the page and its files load (so that the sign-in form
// shows) while the API still wants the session; without them, only loopback.
void TestPageRoutes::pagesLoadWithoutASession()
{
    WebSettings settings;
    settings.tokens = QStringList{QString::fromLatin1(QCryptographicHash::hash(Token, QCryptographicHash::Sha256).toHex())};
    WebAuth auth(settings);
    const PageRoutes pages;
    WebRoutes routes;
    routes.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 8080));
    // With a token configured, WebAuth decides who gets in, and the pages must stay reachable
    // beside it.
    auth.addTo(routes);
    pages.addTo(routes);
    routes.add("GET", QStringLiteral("/api/v1/status"), [](const WebRequest &) { return WebResponse::text(200, "x"); });

    QCOMPARE(routes.answer(request(QStringLiteral("/"))).status, 200);
    QCOMPARE(routes.answer(request(QStringLiteral("/app.js"))).status, 200);
    QCOMPARE(routes.answer(request(QStringLiteral("/api/v1/status"))).status, 401);
    QCOMPARE(routes.answer(request(QStringLiteral("/api/v1/session"))).status, 401);
    // An unknown path asks for a session too, so a caller who has not signed in cannot tell it
    // from an existing API route.
    QCOMPARE(routes.answer(request(QStringLiteral("/nothing"))).status, 401);

    WebRequest withToken = request(QStringLiteral("/api/v1/session"));
    withToken.headers.insert("authorization", "Bearer " + Token);
    const WebResponse session = routes.answer(withToken);
    QCOMPARE(session.status, 200);
    QVERIFY2(session.body.contains("\"role\":\"full\"") && session.body.contains("\"via\":\"token\""),
             session.body.constData());

    // No WebAuth here. The Host header is still the accepted one, so the peer address alone leads
    // to the 403.
    WebRoutes open;
    open.setHostCheck(HostCheck(QHostAddress(QHostAddress::LocalHost), 8080));
    pages.addTo(open);
    WebRequest remote = request(QStringLiteral("/"));
    remote.peer = QHostAddress(QStringLiteral("192.0.2.7"));
    QCOMPARE(open.answer(remote).status, 403);
}

OVD_TEST_GUILESS_MAIN(TestPageRoutes)
#include "tst_pageroutes.moc"

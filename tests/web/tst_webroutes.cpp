/*
 * Fills a WebRequest by hand, passes it to WebRoutes::answer() and compares the status, so the
 * checks run as plain function calls. Each row gets a new table with a host check for loopback on
 * port 8080, one exact GET route and one PUT prefix. Both handlers return 200, so another status
 * comes from the checks or the table. Rows that break more than one rule fix the order of the
 * checks, since the status tells which one answered first.
 */
#include "web/hostcheck.h"
#include "web/webroutes.h"
#include "support/testmain.h"

#include <QtTest>

// The checks that every request passes before its route, and the route
// table's own answers, without a socket.
class TestWebRoutes : public QObject
{
    Q_OBJECT

private slots:
    void answer_data();
    void answer();
    void wildcardAdmitsOwnAddresses();
};

void TestWebRoutes::answer_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<int>("status");

    const QString loopback = QStringLiteral("127.0.0.1");
    const QByteArray host("127.0.0.1:8080");
    QTest::newRow("address and port") << QByteArray("GET") << "/x" << host << QByteArray() << loopback << false << 200;
    QTest::newRow("localhost, upper case") << QByteArray("GET") << "/x" << QByteArray("LocalHost:8080") << QByteArray()
                                           << loopback << false << 200;
    QTest::newRow("[::1] from ::1") << QByteArray("GET") << "/x" << QByteArray("[::1]:8080") << QByteArray()
                                    << QStringLiteral("::1") << false << 200;
    // The form in which a dual-stack socket reports an IPv4 peer; it must count as loopback too.
    QTest::newRow("v4-mapped loopback peer") << QByteArray("GET") << "/x" << host << QByteArray()
                                             << QStringLiteral("::ffff:127.0.0.1") << false << 200;
    // No HEAD route is added in answer(); the GET route has to serve it.
    QTest::newRow("HEAD on a GET route") << QByteArray("HEAD") << "/x" << host << QByteArray() << loopback << false
                                         << 200;
    // With DNS rebinding a foreign name resolves to this machine. The connection then does come
    // from loopback, and only the Host header shows the difference.
    QTest::newRow("rebinding name") << QByteArray("GET") << "/x" << QByteArray("evil.example:8080") << QByteArray()
                                    << loopback << false << 421;
    QTest::newRow("no Host") << QByteArray("GET") << "/x" << QByteArray() << QByteArray() << loopback << false << 421;
    QTest::newRow("other port") << QByteArray("GET") << "/x" << QByteArray("127.0.0.1:8081") << QByteArray()
                                << loopback << false << 421;
    QTest::newRow("no port: 80 assumed") << QByteArray("GET") << "/x" << QByteArray("localhost") << QByteArray()
                                         << loopback << false << 421;
    QTest::newRow("port with a sign") << QByteArray("GET") << "/x" << QByteArray("localhost:+8080") << QByteArray()
                                      << loopback << false << 421;
    // Without brackets the colon before the port cannot be told from those of the address.
    QTest::newRow("bare IPv6") << QByteArray("GET") << "/x" << QByteArray("::1:8080") << QByteArray() << loopback
                               << false << 421;
    // The length of 16 is given because the constructor would otherwise stop at the NUL. A
    // comparison that stops there would see only "localhost".
    QTest::newRow("NUL inside the name") << QByteArray("GET") << "/x" << QByteArray("localhost\0x:8080", 16)
                                         << QByteArray() << loopback << false << 421;
    QTest::newRow("name with a trailing dot") << QByteArray("GET") << "/x" << QByteArray("localhost.:8080")
                                              << QByteArray() << loopback << false << 421;
    // There is no POST route on /x, yet the answer is 403 and not 405: the origin is checked
    // before the method. The row with its own origin gets past that and ends in 405.
    QTest::newRow("POST from another origin") << QByteArray("POST") << "/x" << host
                                              << QByteArray("http://evil.example") << loopback << false << 403;
    // Browsers send the word null for an opaque origin, such as a sandboxed frame. It is a foreign
    // origin, not a missing header.
    QTest::newRow("POST from origin null") << QByteArray("POST") << "/x" << host << QByteArray("null") << loopback
                                           << false << 403;
    QTest::newRow("POST from own origin: no such method") << QByteArray("POST") << "/x" << host
                                                          << QByteArray("http://127.0.0.1:8080") << loopback << false
                                                          << 405;
    QTest::newRow("GET with another origin is read-only") << QByteArray("GET") << "/x" << host
                                                          << QByteArray("http://evil.example") << loopback << false
                                                          << 200;
    QTest::newRow("peer not loopback") << QByteArray("GET") << "/x" << host << QByteArray()
                                       << QStringLiteral("192.0.2.7") << false << 403;
    // The exact route /x does not match with a slash added, and the prefix /x/ needs something
    // after it. So this is 404, while GET on /x/a below is 405.
    QTest::newRow("unknown path") << QByteArray("GET") << "/x/" << host << QByteArray() << loopback << false << 404;
    QTest::newRow("PUT under a prefix, a slash in the rest") << QByteArray("PUT") << "/x/a/b" << host << QByteArray()
                                                            << loopback << false << 200;
    QTest::newRow("PUT under a prefix from another origin") << QByteArray("PUT") << "/x/a" << host
                                                            << QByteArray("http://evil.example") << loopback << false
                                                            << 403;
    QTest::newRow("DELETE from another origin") << QByteArray("DELETE") << "/x/a" << host
                                                << QByteArray("http://evil.example") << loopback << false << 403;
    QTest::newRow("GET under a PUT prefix") << QByteArray("GET") << "/x/a" << host << QByteArray() << loopback
                                            << false << 405;
    // Host, peer and route are all good here, so the flag alone must lead to 413.
    QTest::newRow("body too large") << QByteArray("GET") << "/x" << host << QByteArray() << loopback << true << 413;
}

void TestWebRoutes::answer()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(QString, peer);
    QFETCH(bool, tooLarge);
    QFETCH(int, status);

    WebRoutes routes;
    routes.setHostCheck(HostCheck(QHostAddress(QStringLiteral("127.0.0.1")), 8080));
    routes.add("GET", QStringLiteral("/x"), [](const WebRequest &) { return WebResponse::text(200, "x"); });
    routes.addUnder("PUT", QStringLiteral("/x/"), [](const WebRequest &) { return WebResponse::text(200, "x"); });

    WebRequest request;
    request.method = method;
    request.path = path;
    // An empty column leaves the header out altogether instead of sending it without a value.
    if (!host.isEmpty())
        request.headers.insert("host", host);
    if (!origin.isEmpty())
        request.headers.insert("origin", origin);
    request.peer = QHostAddress(peer);
    request.bodyTooLarge = tooLarge;

    const WebResponse response = routes.answer(request);
    QCOMPARE(response.status, status);
    // Holds for refusals as well as for the handlers' answers.
    QVERIFY(response.headers.contains({QByteArray("Cache-Control"), QByteArray("no-store")}));
    // A 405 has to name the methods that would work. HEAD is listed with GET although only GET was
    // added; the other 405 row is under the prefix, where PUT alone is left.
    if (status == 405) {
        const QByteArray allowed = path == QLatin1String("/x") ? QByteArray("GET, HEAD") : QByteArray("PUT");
        QVERIFY(response.headers.contains({QByteArray("Allow"), allowed}));
    }
}

// Listening on every interface, a client names the machine by one of its
// own addresses; loopback stays admitted.
void TestWebRoutes::wildcardAdmitsOwnAddresses()
{
    const HostCheck check(QHostAddress::AnyIPv4, 8080);
    QVERIFY(check.admits("127.0.0.1:8080"));
    // The wildcard is an address to listen on, not one by which a client can name the machine, so
    // it is refused as a Host.
    QVERIFY(!check.admits("0.0.0.0:8080"));
    QVERIFY(!check.admits("evil.example:8080"));
}

OVD_TEST_GUILESS_MAIN(TestWebRoutes)
#include "tst_webroutes.moc"

#include "web/eventstream.h"
#include "web/webroutes.h"
#include "web/webserver.h"
#include "support/testmain.h"

#include <QSemaphore>
#include <QTcpSocket>
#include <QtTest>

// The HTTP server's answers that run on its workers: they come back with
// the route table's headers, and a stop while one runs ends its request.
class TestWebServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void workerAnswer();
    void closeWhileWorking();

private:
    // Opens `server` and sends GET /slow from `client` until its worker runs.
    void startSlowRequest(WebServer &server, QTcpSocket &client);

    EventStream stream;
    WebRoutes routes;
    QSemaphore release;
    QAtomicInt started;
};

void TestWebServer::init()
{
    routes = WebRoutes();
    started.storeRelaxed(0);
    routes.add("GET", QStringLiteral("/slow"), [this](const WebRequest &) {
        return WebResponse::later([this] {
            started.ref();
            // Bounded, so that a failed test still ends.
            release.tryAcquire(1, 30000);
            return WebResponse::text(201, "done");
        });
    });
}

void TestWebServer::startSlowRequest(WebServer &server, QTcpSocket &client)
{
    QString error;
    QVERIFY2(server.open(QHostAddress::LocalHost, 0, error), qPrintable(error));
    routes.setHostCheck(HostCheck(QHostAddress::LocalHost, server.port()));
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QVERIFY2(client.waitForConnected(10000), qPrintable(client.errorString()));
    client.write("GET /slow HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(server.port())
                 + "\r\nConnection: close\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(started.loadRelaxed(), 1, 30000);
}

void TestWebServer::workerAnswer()
{
    WebServer server(&routes, &stream);
    QTcpSocket client;
    startSlowRequest(server, client);
    if (QTest::currentTestFailed())
        return;
    release.release();
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).endsWith("done"), 30000);
    QVERIFY2(received.startsWith("HTTP/1.1 201"), received.constData());
    QVERIFY(received.contains("Cache-Control: no-store\r\n"));
}

void TestWebServer::closeWhileWorking()
{
    WebServer server(&routes, &stream);
    QTcpSocket client;
    startSlowRequest(server, client);
    if (QTest::currentTestFailed())
        return;
    // The worker's answer is queued to this thread, which is busy here: the
    // stop comes first, waits for the worker, and its answer finds no request.
    release.release();
    server.close();
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 30000);
    QVERIFY(!client.readAll().contains("done"));
    QCoreApplication::processEvents();
}

OVD_TEST_GUILESS_MAIN(TestWebServer)
#include "tst_webserver.moc"

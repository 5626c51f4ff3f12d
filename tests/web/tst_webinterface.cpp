#include "support/scannerclient.h"
#include "support/scannerframes.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

const QString Tags = QStringLiteral("[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
const QString WebLine = QStringLiteral("Web interface on http://127.0.0.1:");

struct HttpAnswer
{
    int status = 0;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// One request on its own connection, read until the server closes it.
HttpAnswer httpGet(quint16 port, const QByteArray &path, const QByteArray &host = QByteArray())
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    HttpAnswer answer;
    if (!socket.waitForConnected(10000))
        return answer;
    const QByteArray hostHeader = host.isNull() ? "127.0.0.1:" + QByteArray::number(port) : host;
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + hostHeader + "\r\nConnection: close\r\n\r\n");
    QByteArray bytes;
    QDeadlineTimer deadline(15000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        bytes += socket.readAll();
    }
    bytes += socket.readAll();
    const int end = bytes.indexOf("\r\n\r\n");
    if (end < 0)
        return answer;
    const QList<QByteArray> lines = bytes.left(end).split('\n');
    answer.status = lines.first().split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const int colon = lines.at(i).indexOf(':');
        answer.headers.insert(lines.at(i).left(colon).trimmed().toLower(), lines.at(i).mid(colon + 1).trimmed());
    }
    answer.body = bytes.mid(end + 4);
    return answer;
}

// The samples of /metrics as the Prometheus client's own parser reads them;
// empty when they do not parse.
QJsonObject metricSamples(quint16 port)
{
    QProcess parser;
    parser.start(QStringLiteral(OVD_SYSTEM_PYTHON), {QStringLiteral(OVD_METRICS_PARSER)});
    if (!parser.waitForStarted(10000))
        return QJsonObject();
    parser.write(httpGet(port, "/metrics").body);
    parser.closeWriteChannel();
    if (!parser.waitForFinished(30000) || parser.exitCode() != 0) {
        qWarning("%s", parser.readAllStandardError().constData());
        return QJsonObject();
    }
    return QJsonDocument::fromJson(parser.readAllStandardOutput()).object();
}

// One scanner exchange: whether the answer came.
bool exchange(quint16 port)
{
    ScannerClient scanner;
    if (!scanner.connectTo(port) || !scanner.send(eventNotification("SC01", 0xC2, 0x00, "1234", 0x01)))
        return false;
    return scanner.waitUntilClosed(15000) && !scanner.received().isEmpty();
}

// Reads `fd` until the peer's end (EOF or reset) or `limitMs` passed.
bool readsToEnd(int fd, int limitMs)
{
    char buffer[65536];
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
        if (got < 0 && deadline.hasExpired())
            return false;
        if (got < 0)
            QTest::qWait(50);
    }
}

quint16 webPort(ServiceRun &service)
{
    if (!service.waitForErrorLine(WebLine))
        return 0;
    for (const QString &line : service.errorLines()) {
        if (line.startsWith(WebLine))
            return quint16(line.mid(WebLine.size()).section(QLatin1Char('/'), 0, 0).toUInt());
    }
    return 0;
}

int linesStartingWith(ServiceRun &service, const QString &start)
{
    int count = 0;
    for (const QString &line : service.errorLines())
        count += line.startsWith(start) ? 1 : 0;
    return count;
}

} // namespace

// orvikdemo-server with its web interface, over loopback on free ports.
class TestWebInterface : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void routes_data();
    void routes();
    void metricsMoveWithAnEvent();
    void streamCarriesEvents();
    void stalledStreamIsDropped();
    void notReadyWhileHistoryFails();
    void wildcardWithoutSignInStaysClosed();
    void portInUse();

private:
    // One sample of the service's /metrics; its stdout is read first, so
    // that the pipe of the events it prints never fills and stops it.
    double metric(const QString &sample);

    ServiceRun service;
    quint16 port = 0;
};

double TestWebInterface::metric(const QString &sample)
{
    service.outputLines();
    return metricSamples(port).value(sample).toDouble(-1);
}

void TestWebInterface::initTestCase()
{
    QVERIFY(service.start(Tags + QStringLiteral("[Web]\nPort=0\n")));
    port = webPort(service);
    QVERIFY(port != 0);
}

void TestWebInterface::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");

    const QByteArray json("application/json; charset=utf-8");
    QTest::newRow("livez") << QByteArray("/livez") << QByteArray() << 200 << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("readyz") << QByteArray("/readyz") << QByteArray() << 200 << json;
    QTest::newRow("metrics") << QByteArray("/metrics") << QByteArray() << 200
                             << QByteArray("text/plain; version=0.0.4; charset=utf-8");
    QTest::newRow("status") << QByteArray("/api/v1/status") << QByteArray() << 200 << json;
    QTest::newRow("events") << QByteArray("/api/v1/events?limit=3") << QByteArray() << 200 << json;
    QTest::newRow("events, limit 0") << QByteArray("/api/v1/events?limit=0") << QByteArray() << 400 << json;
    QTest::newRow("events, limit text") << QByteArray("/api/v1/events?limit=all") << QByteArray() << 400 << json;
    QTest::newRow("unknown path") << QByteArray("/api/v1/nothing") << QByteArray() << 404 << json;
    QTest::newRow("localhost") << QByteArray("/livez") << QByteArray("localhost:%1") << 200
                               << QByteArray("text/plain; charset=utf-8");
    QTest::newRow("Host evil.example") << QByteArray("/api/v1/status") << QByteArray("evil.example") << 421 << json;
    QTest::newRow("Host evil.example with the port") << QByteArray("/livez") << QByteArray("evil.example:%1") << 421
                                                     << json;
}

void TestWebInterface::routes()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, host);
    QFETCH(int, status);
    QFETCH(QByteArray, type);

    const HttpAnswer answer = httpGet(port, path, host.isNull() ? host : host.replace("%1", QByteArray::number(port)));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("content-type"), type);
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-store"));
    if (type == "application/json; charset=utf-8") {
        QJsonParseError error;
        QJsonDocument::fromJson(answer.body, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, answer.body.constData());
    }
}

void TestWebInterface::metricsMoveWithAnEvent()
{
    const QJsonObject before = metricSamples(port);
    QVERIFY(!before.isEmpty());
    QCOMPARE(before.value(QStringLiteral("orvikdemo_build_info{version=0.00}")).toDouble(), 1.0);
    for (const char *name : {"process_cpu_seconds_total", "process_resident_memory_bytes", "process_start_time_seconds",
                             "process_open_fds", "orvikdemo_history_written_total", "orvikdemo_connections_open"})
        QVERIFY2(before.contains(QLatin1String(name)), name);
    QVERIFY(before.value(QStringLiteral("process_open_fds")).toDouble() > 2);

    const QString answered = QStringLiteral("orvikdemo_events_total{result=answered}");
    const double answeredBefore = before.value(answered).toDouble();
    const double acceptedBefore = before.value(QStringLiteral("orvikdemo_connections_accepted_total")).toDouble();
    QVERIFY(exchange(service.port()));
    QTRY_COMPARE_WITH_TIMEOUT(metric(answered), answeredBefore + 1, 30000);

    const QJsonObject after = metricSamples(port);
    QCOMPARE(after.value(QStringLiteral("orvikdemo_connections_accepted_total")).toDouble(), acceptedBefore + 1);
    // The answer waits for the protocol's pause of 0.5 s.
    const double count = after.value(QStringLiteral("orvikdemo_answer_duration_seconds_count")).toDouble();
    QVERIFY(count >= 1);
    QCOMPARE(after.value(QStringLiteral("orvikdemo_answer_duration_seconds_bucket{le=0.25}")).toDouble(), 0.0);
    QVERIFY(after.value(QStringLiteral("orvikdemo_answer_duration_seconds_sum")).toDouble() >= 0.5 * count);

    const QJsonArray events = QJsonDocument::fromJson(httpGet(port, "/api/v1/events?limit=1").body)
                                  .object()
                                  .value(QStringLiteral("events"))
                                  .toArray();
    QCOMPARE(events.size(), 1);
    QCOMPARE(events.first().toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("1234"));
    QCOMPARE(events.first().toObject().value(QStringLiteral("scanner_id")).toString(), QStringLiteral("SC01"));
}

void TestWebInterface::streamCarriesEvents()
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY2(client.waitForConnected(10000), qPrintable(client.errorString()));
    client.write("GET /api/v1/events/stream HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    QByteArray received;
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains(": orvikdemo events"), 30000);
    QVERIFY(received.startsWith("HTTP/1.1 200"));
    QVERIFY(received.contains("Content-Type: text/event-stream; charset=utf-8\r\n"));

    QVERIFY(exchange(service.port()));
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("data: {\"time\":"), 30000);
    const int at = received.indexOf("data: ");
    const QByteArray record = received.mid(at + 6, received.indexOf('\n', at) - at - 6);
    QCOMPARE(QJsonDocument::fromJson(record).object().value(QStringLiteral("uid")).toString(), QStringLiteral("1234"));
}

// A client that opens the stream and never reads holds no answer back: the
// events go through while it stalls, and it is dropped.
void TestWebInterface::stalledStreamIsDropped()
{
    // A plain socket: Qt's would read whenever the test waits.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(stalled >= 0);
    // A small window, so that the kernel holds little of what is not read.
    const int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QVERIFY(::connect(stalled, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    const QByteArray request = "GET /api/v1/events/stream HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\n\r\n";
    QCOMPARE(::send(stalled, request.constData(), size_t(request.size()), 0), ssize_t(request.size()));
    QTRY_COMPARE_WITH_TIMEOUT(metric(QStringLiteral("orvikdemo_web_stream_clients")), 1.0, 30000);

    const int count = 1200;
    QProcess load;
    load.start(QStringLiteral(OVD_SCANNER_PROGRAM),
               {QStringLiteral("--port"), QString::number(service.port()), QStringLiteral("--barcode"),
                QStringLiteral("1234"), QStringLiteral("--count"), QString::number(count),
                QStringLiteral("--concurrency"), QStringLiteral("100"), QStringLiteral("--json")});
    // The service prints each event on stdout: read, so that its pipe never fills.
    QDeadlineTimer deadline(120000);
    while (!load.waitForFinished(100) && !deadline.hasExpired())
        service.outputLines();
    QCOMPARE(load.state(), QProcess::NotRunning);
    const QJsonObject summary = QJsonDocument::fromJson(load.readAllStandardOutput()).object();
    QCOMPARE(summary.value(QStringLiteral("answered")).toInt(), count);

    QTRY_COMPARE_WITH_TIMEOUT(metric(QStringLiteral("orvikdemo_web_stream_dropped_total")), 1.0, 30000);
    QCOMPARE(metric(QStringLiteral("orvikdemo_web_stream_clients")), 0.0);
    // Its connection was shut down at once, not left to time out: what
    // came before the drop ends in the connection's end.
    QVERIFY(readsToEnd(stalled, 20000));
    ::close(stalled);
}

void TestWebInterface::notReadyWhileHistoryFails()
{
    ServiceRun failing;
    // A folder where the history file should be: it exists, so it is opened
    // at once, and cannot be.
    QVERIFY(QDir().mkpath(failing.configDir() + QStringLiteral("/folder.sqlite")));
    QVERIFY(failing.start(Tags + QStringLiteral("[History]\nFile=folder.sqlite\n[Web]\nPort=0\n")));
    const quint16 failingPort = webPort(failing);
    QVERIFY(failingPort != 0);
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(failingPort, "/readyz").status, 503, 30000);
    const QJsonObject ready = QJsonDocument::fromJson(httpGet(failingPort, "/readyz").body).object();
    QCOMPARE(ready.value(QStringLiteral("ready")).toBool(true), false);
    QVERIFY(ready.value(QStringLiteral("reasons")).toArray().first().toString().startsWith(
        QStringLiteral("history not written")));
    // Alive all the same.
    QCOMPARE(httpGet(failingPort, "/livez").status, 200);
}

void TestWebInterface::wildcardWithoutSignInStaysClosed()
{
    ServiceRun open;
    QVERIFY(open.start(Tags + QStringLiteral("[Web]\nAddress=0.0.0.0\nPort=0\n")));
    const QString line = QStringLiteral("Web interface not opened on 0.0.0.0:0: without Web/PasswordHash or Web/Tokens");
    QVERIFY(open.waitForErrorLine(line));
    QVERIFY(exchange(open.port()));
    QCOMPARE(linesStartingWith(open, line), 1);
    QCOMPARE(linesStartingWith(open, QStringLiteral("Web interface on")), 0);
}

void TestWebInterface::portInUse()
{
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    ServiceRun second;
    // --web-port overrides [Web] Port for the run.
    QVERIFY(second.start(Tags + QStringLiteral("[Web]\nPort=0\n"),
                         { QStringLiteral("--web-port"), QString::number(taken.serverPort()) }));
    const QString line = QStringLiteral("Cannot open the web interface on 127.0.0.1:%1: ").arg(taken.serverPort());
    QVERIFY(second.waitForErrorLine(line));
    QVERIFY(exchange(second.port()));
    QCOMPARE(linesStartingWith(second, line), 1);
}

OVD_TEST_GUILESS_MAIN(TestWebInterface)
#include "tst_webinterface.moc"

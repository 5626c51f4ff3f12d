/*
 * Starts real server processes and drives them from both sides, as a scanner over the frame
 * protocol and as an HTTP client, then checks that the two views, the INI file and the metrics
 * agree. Most tests share one service that initTestCase starts, so counters, history and tag
 * entries carry over from slot to slot. Shared counters are therefore compared as differences, and
 * tests that change tags put the INI back line for line. Tests that need another configuration, or
 * counts that start at zero, run a ServiceRun of their own. Whatever polls a running service also
 * reads its stdout, since a full pipe would stop it.
 */
#include "support/scannerclient.h"
#include "support/scannerframes.h"
#include "support/servicerun.h"
#include "support/testmain.h"
#include "support/webclient.h"
#include "host/tagentrytext.h"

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
#include <vector>

namespace {

// One entry, numbered 1, for UID 1234. It ends in a line break because the tests append further
// sections such as [Web] straight after it.
const QString Tags = QStringLiteral("[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
// The port follows directly after this prefix; webPort() cuts it off there, so both must change
// together with the service's message.
const QString WebLine = QStringLiteral("Web interface on http://127.0.0.1:");

// The samples of /metrics as the Prometheus client's own parser reads them;
// empty when they do not parse.
QJsonObject metricSamples(quint16 port)
{
    // The page goes to the parser's stdin and one JSON object comes back on stdout. Its keys are
    // sample names with the labels unquoted, such as orvikdemo_events_total{result=answered}.
    QProcess parser;
    parser.start(QStringLiteral(OVD_SYSTEM_PYTHON), {QStringLiteral(OVD_METRICS_PARSER)});
    if (!parser.waitForStarted(10000))
        return QJsonObject();
    parser.write(httpGet(port, "/metrics").body);
    // Closing sends end of input once the page is written; a parser that reads to the end would
    // otherwise wait until the timeout.
    parser.closeWriteChannel();
    if (!parser.waitForFinished(30000) || parser.exitCode() != 0) {
        qWarning("%s", parser.readAllStandardError().constData());
        return QJsonObject();
    }
    // Output that is not a JSON object also ends as an empty object, so callers see one kind of
    // failure.
    return QJsonDocument::fromJson(parser.readAllStandardOutput()).object();
}

// One scanner exchange with a barcode: the answer, empty when none came.
QByteArray answerTo(quint16 port, const QByteArray &scannerId, const QByteArray &barcode)
{
    // The connection lives only for this call, so each call is one accepted connection in the
    // service's count.
    ScannerClient scanner;
    if (!scanner.connectTo(port) || !scanner.send(eventNotification(scannerId, 0xC2, 0x00, barcode, 0x01)))
        return QByteArray();
    // The answer counts only once the service has closed the connection. Bytes that came without
    // the close within 15 s are treated as no answer.
    return scanner.waitUntilClosed(15000) ? scanner.received() : QByteArray();
}

// One scanner exchange: whether the answer came.
bool exchange(quint16 port)
{
    // UID 1234 is the entry in Tags, so this works against each service started with that text.
    return !answerTo(port, "SC01", "1234").isEmpty();
}

QStringList iniLines(const QString &path)
{
    // Read without text conversion, so a change of line endings would show up as changed lines. A
    // final line break gives an empty last element, and a file that cannot be opened gives an
    // empty list.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// The lines of `after` that `before` lacks, then those that `after` lacks, each sorted.
QStringList changedLines(const QStringList &before, const QStringList &after)
{
    // Lines are looked up by content only, so a line that moved or is repeated goes unnoticed;
    // tests that need the exact order compare the whole lists instead. Going from size=1 to size=2
    // gives "+size=2", "-size=1".
    QStringList added;
    QStringList removed;
    for (const QString &line : after) {
        if (!before.contains(line))
            added.append(QStringLiteral("+") + line);
    }
    for (const QString &line : before) {
        if (!after.contains(line))
            removed.append(QStringLiteral("-") + line);
    }
    added.sort();
    removed.sort();
    // Added lines come before removed ones whatever their text, and expected lists have to be
    // written in that order.
    return added + removed;
}

QJsonObject jsonObject(const QByteArray &body)
{
    // A body that is no JSON object gives an empty object, whose missing values read as defaults.
    // Pass a default that cannot be right, such as -1, where 0 would be a valid result.
    return QJsonDocument::fromJson(body).object();
}

// Reads `fd` until the peer's end (EOF or reset) or `limitMs` passed.
bool readsToEnd(int fd, int limitMs)
{
    char buffer[65536];
    const QDeadlineTimer deadline(limitMs);
    for (;;) {
        // MSG_DONTWAIT keeps a silent peer from blocking the test beyond its limit; the waiting is
        // done below.
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // 0 is an orderly end, and an error such as ECONNRESET ends the connection just as well.
        // EAGAIN and EINTR only mean that nothing was read this time.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
            return true;
        // The deadline is looked at only when nothing was read, so bytes already waiting are
        // drained first.
        if (got < 0 && deadline.hasExpired())
            return false;
        // qWait keeps the event loop running between attempts, which a plain sleep would not.
        if (got < 0)
            QTest::qWait(50);
    }
}

// A plain socket (Qt's would read whenever the test waits) that asks for
// the event stream; `receiveBuffer` 0 keeps the system's. -1 on failure.
int streamSocket(quint16 port, int receiveBuffer, const QByteArray &version)
{
    // On success the caller owns the descriptor and has to close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Set before connect(), because the receive window is negotiated when the connection is made.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const QByteArray request = "GET /api/v1/events/stream HTTP/" + version + "\r\nHost: 127.0.0.1:"
        + QByteArray::number(port) + "\r\n\r\n";
    // A short send counts as a failure too, as half a request would leave the server waiting. The
    // descriptor is closed here since the caller gets only -1.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::send(fd, request.constData(), size_t(request.size()), 0) != ssize_t(request.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens the event stream on `client`: true once its opening comment came,
// with what came so far in `received`.
bool openStream(QTcpSocket &client, quint16 port, QByteArray &received)
{
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(10000))
        return false;
    client.write("GET /api/v1/events/stream HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n\r\n");
    const QDeadlineTimer deadline(30000);
    // The comment may arrive in pieces, so the search runs over everything collected so far. Bytes
    // that came after it stay in `received`, and an early event is not lost.
    while (!received.contains(": orvikdemo events") && !deadline.hasExpired()) {
        client.waitForReadyRead(100);
        received += client.readAll();
    }
    return received.contains(": orvikdemo events");
}

// What `fd` holds now, without waiting.
QByteArray readNow(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    ssize_t got;
    // Ends on 0 as well as on -1, so nothing waiting, the peer's end and an error all look the
    // same here; readsToEnd() is the one that tells the end apart.
    while ((got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
        bytes.append(buffer, int(got));
    return bytes;
}

quint16 webPort(ServiceRun &service)
{
    // With Port=0 the system picks the port, and this line on stderr is where the test learns it.
    // 0 is returned when the line does not come or holds no number.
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
    // Tells a message printed once from one repeated, which waitForErrorLine() alone cannot do.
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
    // Qt Test runs the slots in the order declared here, and initTestCase first. The later tag
    // tests count on the earlier ones having left 1234 as the only entry.
    void initTestCase();
    void routes_data();
    void routes();
    void metricsMoveWithAnEvent();
    void streamCarriesEvents();
    void stalledStreamsNeverDelayAnswers();
    void notReadyWhileHistoryFails();
    void wildcardWithoutSignInStaysClosed();
    void portInUse();
    void tagChangedThroughTheApi();
    void badTagPuts_data();
    void badTagPuts();
    void historyFiltersAndPages();
    void historyOff();
    void tagPreview_data();
    void tagPreview();
    void badTagPreviews();
    void tagCsvExportAndImport();
    void activityCountsEachMinute();

private:
    // One sample of the service's /metrics; its stdout is read first, so
    // that the pipe of the events it prints never fills and stops it.
    double metric(const QString &sample);

    ServiceRun service;
    // The web interface's port; the scanners' is service.port(). Mixing them up sends frames to
    // the HTTP server.
    quint16 port = 0;
};

double TestWebInterface::metric(const QString &sample)
{
    service.outputLines();
    // -1 stands for a sample that is missing or a page that did not parse, so that it is not
    // mistaken for a counter still at 0.
    return metricSamples(port).value(sample).toDouble(-1);
}

void TestWebInterface::initTestCase()
{
    // A failure in here makes Qt Test skip the remaining tests, so none of them has to check that
    // the service runs.
    QVERIFY(service.start(Tags + QStringLiteral("[Web]\nPort=0\n")));
    port = webPort(service);
    QVERIFY(port != 0);
}

void TestWebInterface::routes_data()
{
    QTest::addColumn<QByteArray>("path");
    // Null leaves the Host header to httpGet(). "%1" stands for the web port, which routes() fills
    // in.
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
    // A limit out of range or not a number is an error of the client, not a reason to fall back on
    // a default.
    QTest::newRow("events, limit 0") << QByteArray("/api/v1/events?limit=0") << QByteArray() << 400 << json;
    QTest::newRow("events, limit text") << QByteArray("/api/v1/events?limit=all") << QByteArray() << 400 << json;
    QTest::newRow("unknown path") << QByteArray("/api/v1/nothing") << QByteArray() << 404 << json;
    QTest::newRow("localhost") << QByteArray("/livez") << QByteArray("localhost:%1") << 200
                               << QByteArray("text/plain; charset=utf-8");
    // A Host that is not the interface's own gets 421, whichever path it asks for. The refusal is
    // JSON even on /livez, whose normal answer is plain text, so the expected type goes with the
    // status and not with the path.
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

    // The null check keeps a null host null, so the default applies. With port 40123,
    // "localhost:%1" becomes "localhost:40123".
    const HttpAnswer answer = httpGet(port, path, host.isNull() ? host : host.replace("%1", QByteArray::number(port)));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.headers.value("content-type"), type);
    QCOMPARE(answer.headers.value("cache-control"), QByteArray("no-store"));
    if (type == "application/json; charset=utf-8") {
        QJsonParseError error;
        // An empty or cut body would pass the header checks above; only parsing it shows that the
        // JSON is whole.
        QJsonDocument::fromJson(answer.body, &error);
        QVERIFY2(error.error == QJsonParseError::NoError, answer.body.constData());
    }
}

void TestWebInterface::metricsMoveWithAnEvent()
{
    // The values so far are the baseline: other tests may already have moved the counters of the
    // shared service.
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
    // Polled, because the scanner can see its connection close before the service has counted the
    // event.
    QTRY_COMPARE_WITH_TIMEOUT(metric(answered), answeredBefore + 1, 30000);

    const QJsonObject after = metricSamples(port);
    // The requests for /metrics in between must not count here: exactly one more means that only
    // the scanner's connection was added.
    QCOMPARE(after.value(QStringLiteral("orvikdemo_connections_accepted_total")).toDouble(), acceptedBefore + 1);
    // The answer waits for the protocol's pause of 0.5 s.
    const double count = after.value(QStringLiteral("orvikdemo_answer_duration_seconds_count")).toDouble();
    QVERIFY(count >= 1);
    // Histogram buckets are cumulative, so 0 at le=0.25 means that no answer at all took 0.25 s or
    // less. The sum is checked against the count for the same reason: 3 answers must add up to at
    // least 1.5 s.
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
    QByteArray received;
    QVERIFY2(openStream(client, port, received), qPrintable(client.errorString()));
    QVERIFY(received.startsWith("HTTP/1.1 200"));
    QVERIFY(received.contains("Content-Type: text/event-stream; charset=utf-8\r\n"));

    // Only now, with the opening comment received, is the stream known to be up; an exchange made
    // earlier could pass before the client listens.
    QVERIFY(exchange(service.port()));
    // The condition is evaluated again on each poll. readAll() hands over only new bytes, so
    // appending inside it repeats nothing.
    QTRY_VERIFY_WITH_TIMEOUT((received += client.readAll()).contains("data: {\"time\":"), 30000);
    const int at = received.indexOf("data: ");
    // The record runs from behind the 6 characters of "data: " to the end of its line. With the
    // marker at 200 and the line break at 300, that is 94 bytes from 206.
    const QByteArray record = received.mid(at + 6, received.indexOf('\n', at) - at - 6);
    QCOMPARE(QJsonDocument::fromJson(record).object().value(QStringLiteral("uid")).toString(), QStringLiteral("1234"));
}

// Stream clients that open the stream and never read hold no answer back:
// the scanners' events go through while they stall, each of them is dropped
// and its connection ended, a client that keeps up gets every event, and a
// new client is served afterwards.
void TestWebInterface::stalledStreamsNeverDelayAnswers()
{
    const QString clients = QStringLiteral("orvikdemo_web_stream_clients");
    const QString dropped = QStringLiteral("orvikdemo_web_stream_dropped_total");
    const QString openFds = QStringLiteral("process_open_fds");
    // Taken before the clients open, since the drops are checked as a difference.
    const double droppedBefore = metric(dropped);
    // This may still include the connection of an earlier test's client, which is why the check at
    // the end is "at most" and not "equal".
    const double fdsBefore = metric(openFds);

    // A small window, so that the kernel holds little of what is not read.
    const int stalledCount = 4;
    std::vector<int> stalled;
    for (int i = 0; i < stalledCount; ++i) {
        // These sockets are left unread until the load is over. They are plain descriptors, so no
        // event loop can empty them by accident.
        stalled.push_back(streamSocket(port, 4096, "1.1"));
        QVERIFY(stalled.back() >= 0);
    }
    // HTTP/1.0: the body is the stream's bytes as they are, without chunks.
    const int reader = streamSocket(port, 0, "1.0");
    QVERIFY(reader >= 0);
    // A client of an earlier test that left may be counted until the next event.
    QTRY_VERIFY_WITH_TIMEOUT(metric(clients) >= stalledCount + 1, 30000);

    // The load has to be large enough to fill whatever is buffered for a client that does not
    // read. With too few events no client would be dropped, and the wait for four drops would
    // fail.
    const int count = 1200;
    // The load runs in a process of its own, which leaves the test free to empty the service's
    // stdout and the reader's socket meanwhile.
    QProcess load;
    load.start(QStringLiteral(OVD_SCANNER_PROGRAM),
               {QStringLiteral("--port"), QString::number(service.port()), QStringLiteral("--barcode"),
                QStringLiteral("1234"), QStringLiteral("--count"), QString::number(count),
                QStringLiteral("--concurrency"), QStringLiteral("100"), QStringLiteral("--json")});
    // The service prints each event on stdout: read, so that its pipe never
    // fills; the reader reads as a browser would.
    QByteArray read;
    QDeadlineTimer deadline(120000);
    // waitForFinished(100) is also the pause of the loop: about ten times a second both ends are
    // emptied. Reading more rarely could make the reader itself a stalled client.
    while (!load.waitForFinished(100) && !deadline.hasExpired()) {
        service.outputLines();
        read += readNow(reader);
    }
    // Fails when the loop ended by its deadline and not by the load's end.
    QCOMPARE(load.state(), QProcess::NotRunning);
    const QJsonObject summary = QJsonDocument::fromJson(load.readAllStandardOutput()).object();
    // Every scan was answered, with no timeout and no early close: the stalled clients cost the
    // scanners nothing.
    QCOMPARE(summary.value(QStringLiteral("answered")).toInt(), count);
    QCOMPARE(summary.value(QStringLiteral("timeouts")).toInt(), 0);
    QCOMPARE(summary.value(QStringLiteral("closed")).toInt(), 0);

    // Exactly four more: all the stalled clients were dropped, and the reader was not.
    QTRY_COMPARE_WITH_TIMEOUT(metric(dropped), droppedBefore + stalledCount, 30000);
    // The exact count catches both a lost event and one sent twice. It is polled because the last
    // events may still be on their way.
    QTRY_COMPARE_WITH_TIMEOUT((read += readNow(reader)).count("data: "), count, 30000);
    // Only the reader is left; a client remaining from an earlier test must be gone by now as
    // well.
    QCOMPARE(metric(clients), 1.0);
    // Their connections were shut down at once, not left to time out: what
    // came before the drop ends in the connection's end.
    for (const int socket : stalled) {
        // What the kernel still holds is read first, then the end has to follow. The test has not
        // closed its side yet, so the end can only come from the server.
        QVERIFY(readsToEnd(socket, 20000));
        ::close(socket);
    }
    ::close(reader);
    // The reader's leaving has to be noticed too, without a further event to send to it.
    QTRY_COMPARE_WITH_TIMEOUT(metric(clients), 0.0, 30000);
    // Nothing of theirs is held: the server has the descriptors of before.
    QTRY_VERIFY_WITH_TIMEOUT(metric(openFds) <= fdsBefore, 30000);

    // Shows that dropping clients did not use up or block the stream for those who come later.
    QTcpSocket next;
    QByteArray received;
    QVERIFY2(openStream(next, port, received), qPrintable(next.errorString()));
    QVERIFY(exchange(service.port()));
    QTRY_VERIFY_WITH_TIMEOUT((received += next.readAll()).contains("data: {\"time\":"), 30000);
}

void TestWebInterface::notReadyWhileHistoryFails()
{
    ServiceRun failing;
    // A folder where the history file should be: it exists, so it is opened
    // at once, and cannot be.
    QVERIFY(QDir().mkpath(failing.configDir() + QStringLiteral("/folder.sqlite")));
    // Started only after the folder exists, so that the very first attempt to open the history
    // fails.
    QVERIFY(failing.start(Tags + QStringLiteral("[History]\nFile=folder.sqlite\n[Web]\nPort=0\n")));
    const quint16 failingPort = webPort(failing);
    QVERIFY(failingPort != 0);
    // Polled, since the service may be listening before it has found that the history cannot be
    // opened.
    QTRY_COMPARE_WITH_TIMEOUT(httpGet(failingPort, "/readyz").status, 503, 30000);
    const QJsonObject ready = QJsonDocument::fromJson(httpGet(failingPort, "/readyz").body).object();
    // The default is true, so an answer without the field fails instead of passing for "not
    // ready".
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
    // The address and port are those configured: the 0 was never turned into a real port, because
    // nothing was opened.
    const QString line = QStringLiteral("Web interface not opened on 0.0.0.0:0: without Web/PasswordHash or Web/Tokens");
    QVERIFY(open.waitForErrorLine(line));
    // Refusing the web interface must not take the scanners' side down with it.
    QVERIFY(exchange(open.port()));
    // Checked after the exchange, so that a message repeated while the service works would be
    // counted.
    QCOMPARE(linesStartingWith(open, line), 1);
    QCOMPARE(linesStartingWith(open, QStringLiteral("Web interface on")), 0);
}

void TestWebInterface::portInUse()
{
    // Declared before the service and so destroyed after it: the port stays taken for as long as
    // the service runs.
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    ServiceRun second;
    // --web-port overrides [Web] Port for the run.
    QVERIFY(second.start(Tags + QStringLiteral("[Web]\nPort=0\n"),
                         { QStringLiteral("--web-port"), QString::number(taken.serverPort()) }));
    // The reason after the colon is left out of the comparison, as its wording is not this test's
    // concern.
    const QString line = QStringLiteral("Cannot open the web interface on 127.0.0.1:%1: ").arg(taken.serverPort());
    QVERIFY(second.waitForErrorLine(line));
    // As with the refused wildcard address, the scanners are served without the web interface.
    QVERIFY(exchange(second.port()));
    QCOMPARE(linesStartingWith(second, line), 1);
}

// An entry added, changed and removed through the API: each answers the
// next scan, and the INI changes by the entry's own lines only.
void TestWebInterface::tagChangedThroughTheApi()
{
    // Both the baseline for the differences and the state that the end of the test must reach
    // again.
    const QStringList original = iniLines(service.iniPath());
    QVERIFY(!original.isEmpty());
    const QByteArray put("PUT");

    // PUT on a UID without an entry creates it and gives 201; the same request on an existing one
    // below gives 200.
    HttpAnswer answer = httpRequest(port, put, "/api/v1/tags/5678", R"({"action": "Go_LED-Green,0,10"})");
    QCOMPARE(answer.status, 201);
    QJsonObject entry = jsonObject(answer.body);
    QCOMPARE(entry.value(QStringLiteral("uid")).toString(), QStringLiteral("5678"));
    QCOMPARE(entry.value(QStringLiteral("action_text")).toString(), QStringLiteral("Go"));
    // The scan follows at once and the service is not restarted, so the change has to reach the
    // running service and not only the file.
    QCOMPARE(answerTo(service.port(), "SC07", "5678"), answerFrame(QStringLiteral("Go_LED-Green,0,10")));
    const QStringList added = iniLines(service.iniPath());
    // Number 2, as the new entry follows the one in Tags. The first line holds the UID and the
    // second the action.
    const QStringList goLines = iniEntryLines(2, QStringLiteral("5678"), QStringLiteral("Go_LED-Green,0,10"))
                                    .split(QLatin1Char('\n'));
    // The action line comes first because changedLines() sorts: "Action" sorts before "UID", and
    // both start with a digit, which sorts before "size".
    QCOMPARE(changedLines(original, added),
             QStringList({QStringLiteral("+") + goLines.at(1), QStringLiteral("+") + goLines.at(0),
                          QStringLiteral("+size=2"), QStringLiteral("-size=1")}));

    const QByteArray changed("Stop_BUZZ,1,5");
    answer = httpRequest(port, put, "/api/v1/tags/5678", R"({"action": "Stop_BUZZ,1,5"})");
    QCOMPARE(answer.status, 200);
    QCOMPARE(answerTo(service.port(), "SC07", "5678"), answerFrame(QString::fromLatin1(changed)));
    const QStringList stopLines = iniEntryLines(2, QStringLiteral("5678"), QString::fromLatin1(changed))
                                      .split(QLatin1Char('\n'));
    // Compared with the state after the first PUT: only the action line differs, while the entry
    // keeps its number and size stays 2.
    QCOMPARE(changedLines(added, iniLines(service.iniPath())),
             QStringList({QStringLiteral("+") + stopLines.at(1), QStringLiteral("-") + goLines.at(1)}));

    const QJsonArray list = QJsonDocument::fromJson(httpGet(port, "/api/v1/tags").body).array();
    QCOMPARE(list.size(), 2);
    // The whole object is compared, so a field too many fails just like a wrong one.
    QCOMPARE(list.at(1).toObject(),
             QJsonObject({{QStringLiteral("uid"), QStringLiteral("5678")},
                          {QStringLiteral("action"), QString::fromLatin1(changed)},
                          {QStringLiteral("action_text"), QStringLiteral("Stop")},
                          {QStringLiteral("outputs"), outputsInWords(QString::fromLatin1(changed))}}));

    // The UID is normalised by the type the body names.
    answer = httpRequest(port, put, "/api/v1/tags/e2%2080%2011%20aa", R"({"action": "Ok", "uid_type": "EPC"})");
    QCOMPARE(answer.status, 201);
    // The path decodes to "e2 80 11 aa"; as an EPC it loses its blanks and gets capitals, which
    // gives E28011AA. The DELETE below has to name it in this form.
    QCOMPARE(jsonObject(answer.body).value(QStringLiteral("uid")).toString(), QStringLiteral("E28011AA"));

    // Another site's page may not change anything; this interface's may.
    const QByteArray evil("Origin: http://evil.example\r\n");
    // A foreign Origin is refused with 403 and a foreign Host with 421, for PUT and DELETE alike.
    QCOMPARE(httpRequest(port, put, "/api/v1/tags/5678", R"({"action": "Ok"})", QByteArray(), evil).status, 403);
    QCOMPARE(httpRequest(port, put, "/api/v1/tags/5678", R"({"action": "Ok"})", "evil.example").status, 421);
    QCOMPARE(httpRequest(port, "DELETE", "/api/v1/tags/5678", QByteArray(), QByteArray(), evil).status, 403);
    // The old action still answers, so the refused requests were stopped before they changed
    // anything and not only answered with an error.
    QCOMPARE(answerTo(service.port(), "SC07", "5678"), answerFrame(QString::fromLatin1(changed)));

    // An origin includes the port, so the interface's own has to name the one in use.
    const QByteArray own = "Origin: http://127.0.0.1:" + QByteArray::number(port) + "\r\n";
    QCOMPARE(httpRequest(port, "DELETE", "/api/v1/tags/E28011AA", QByteArray(), QByteArray(), own).status, 204);
    QCOMPARE(httpRequest(port, "DELETE", "/api/v1/tags/5678", QByteArray()).status, 204);
    // The first DELETE already removed the entry; a second one says so instead of succeeding
    // again.
    QCOMPARE(httpRequest(port, "DELETE", "/api/v1/tags/5678", QByteArray()).status, 404);
    // Compared as whole lists, so order and size must be back as well. Later tests rely on this
    // state.
    QCOMPARE(iniLines(service.iniPath()), original);
    // The path exists for PUT and DELETE only, hence 405 and not 404.
    QCOMPARE(httpGet(port, "/api/v1/tags/5678").status, 405);
}

void TestWebInterface::badTagPuts_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");

    // No entry has this UID, so a body accepted by mistake would show up as a new entry in the INI
    // and in the list.
    const QByteArray tag("/api/v1/tags/4321");
    QTest::newRow("not JSON") << tag << QByteArray("{\"action\": ");
    QTest::newRow("an array") << tag << QByteArray("[\"Ok\"]");
    QTest::newRow("empty body") << tag << QByteArray("");
    QTest::newRow("no action") << tag << QByteArray("{\"act\": \"Ok\"}");
    QTest::newRow("action a number") << tag << QByteArray("{\"action\": 5}");
    QTest::newRow("no such output") << tag << QByteArray("{\"action\": \"Ok_LED-Pink,0,10\"}");
    // 256 is the first value that no longer fits in one byte.
    QTest::newRow("duration 256") << tag << QByteArray("{\"action\": \"Ok_BUZZ,1,256\"}");
    // The doubled backslash leaves a JSON escape, which decodes to a real line break. Written to
    // the INI as it is, "size=9" would become a line of its own there.
    QTest::newRow("line break") << tag << QByteArray("{\"action\": \"Ok\\nsize=9\"}");
    QTest::newRow("no such type") << tag << QByteArray("{\"action\": \"Ok\", \"uid_type\": \"QR\"}");
    QTest::newRow("type not a string") << tag << QByteArray("{\"action\": \"Ok\", \"uid_type\": 1}");
    // Three hex digits make one and a half bytes. The same text without a type could pass as a
    // barcode, so the body names the type.
    QTest::newRow("half a byte of hex") << QByteArray("/api/v1/tags/ABC") << QByteArray("{\"action\": \"Ok\", \"uid_type\": \"EPC\"}");
    QTest::newRow("hex with other letters") << QByteArray("/api/v1/tags/E2G0") << QByteArray("{\"action\": \"Ok\", \"uid_type\": \"EPC+TID\"}");
    // The path decodes to a space and a tab, which leave no UID once blanks are trimmed.
    QTest::newRow("blanks only") << QByteArray("/api/v1/tags/%20%09") << QByteArray("{\"action\": \"Ok\"}");
    QTest::newRow("barcode of 256 bytes") << "/api/v1/tags/" + QByteArray(256, '7') << QByteArray("{\"action\": \"Ok\"}");
}

void TestWebInterface::badTagPuts()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);

    // Taken anew for each row, so a row that does change something does not make the following
    // ones fail.
    const QStringList before = iniLines(service.iniPath());
    const QByteArray tagsBefore = httpGet(port, "/api/v1/tags").body;
    const HttpAnswer answer = httpRequest(port, "PUT", path, body);
    QCOMPARE(answer.status, 400);
    QVERIFY2(!jsonObject(answer.body).value(QStringLiteral("error")).toString().isEmpty(), answer.body.constData());
    // File and list are checked apart, as a refused entry could stay in one without reaching the
    // other.
    QCOMPARE(iniLines(service.iniPath()), before);
    QCOMPARE(httpGet(port, "/api/v1/tags").body, tagsBefore);
}

// Real exchanges of two scanners of their own, read back through the
// filters, a page at a time, and as downloads that Python's own parsers read.
void TestWebInterface::historyFiltersAndPages()
{
    for (const char *scanner : {"HX1", "HX2", "HX1"})
        QVERIFY(!answerTo(service.port(), scanner, "1234").isEmpty());
    // UID 999 has no entry in Tags, so whether an answer comes is not checked; the exchange only
    // has to be recorded.
    answerTo(service.port(), "HX1", "999");
    // -1 marks a refused query or a missing total, which keeps an error apart from the real 0
    // expected for the year 2000.
    const auto total = [this](const QByteArray &query) {
        service.outputLines();
        return jsonObject(httpGet(port, "/api/v1/history?" + query).body).value(QStringLiteral("total")).toInt(-1);
    };
    // Only this first total is polled: recording may lag behind the answer. HX1 has two scans of
    // 1234 and one of 999; HX2's scan came before the last of these.
    QTRY_COMPARE_WITH_TIMEOUT(total("scanner=HX1"), 3, 30000);
    QCOMPARE(total("scanner=HX2"), 1);
    QCOMPARE(total("scanner=HX1&uid=999"), 1);
    QCOMPARE(total("scanner=HX1&uid=1234&result=answered"), 2);
    // Both limits lie in the past, so nothing matches. A date alone and a date with time and zone
    // are both accepted.
    QCOMPARE(total("scanner=HX1&since=2000-01-01&until=2001-01-01"), 0);
    QCOMPARE(total("scanner=HX1&since=2000-01-01T00:00Z"), 3);

    // Newest first, a page of one.
    const QJsonObject second = jsonObject(httpGet(port, "/api/v1/history?scanner=HX1&limit=1&offset=1").body);
    // The total counts all matches, not the one event on this page.
    QCOMPARE(second.value(QStringLiteral("total")).toInt(), 3);
    const QJsonArray events = second.value(QStringLiteral("events")).toArray();
    QCOMPARE(events.size(), 1);
    // Newest first the UIDs are 999, 1234, 1234, so offset 1 skips 999.
    QCOMPARE(events.first().toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("1234"));
    QCOMPARE(events.first().toObject().value(QStringLiteral("scanner_id")).toString(), QStringLiteral("HX1"));

    // Values out of range, text that is no date, an unknown result, a parameter given twice and an
    // unknown parameter are all refused, so a mistyped filter cannot silently return everything.
    for (const QByteArray &query : {QByteArray("limit=0"), QByteArray("limit=1001"), QByteArray("offset=-1"),
                                    QByteArray("since=yesterday"), QByteArray("result=ok"),
                                    QByteArray("scanner=a&scanner=b"), QByteArray("sort=time")})
        QCOMPARE(httpGet(port, "/api/v1/history?" + query).status, 400);

    QTemporaryDir folder;
    for (const QByteArray &format : {QByteArray("csv"), QByteArray("jsonl")}) {
        const HttpAnswer download = httpGet(port, "/api/v1/history." + format + "?scanner=HX1&limit=2");
        QCOMPARE(download.status, 200);
        QCOMPARE(download.headers.value("content-disposition"),
                 "attachment; filename=\"history." + format + "\"");
        // 3 matches although limit=2 cuts the body to two rows; the header is where a download can
        // tell the total.
        QCOMPARE(download.headers.value("x-total-count"), QByteArray("3"));
        const QString file = folder.filePath(QString::fromLatin1("history." + format));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(download.body);
        // Closed before the parser starts, so that buffered bytes are in the file when it reads.
        out.close();
        QProcess parser;
        parser.start(QStringLiteral(OVD_SYSTEM_PYTHON),
                     {QStringLiteral(OVD_EXPORT_PARSER), QString::fromLatin1(format), file});
        QVERIFY(parser.waitForFinished(30000));
        QVERIFY2(parser.exitCode() == 0, parser.readAllStandardError().constData());
        const QJsonArray rows = QJsonDocument::fromJson(parser.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 2);
        // Oldest first, as the history tool exports.
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("scanner_id")).toString(), QStringLiteral("HX1"));
        // The two oldest rows are both scans of 1234; 999 came last and falls outside the limit.
        QCOMPARE(rows.at(1).toObject().value(QStringLiteral("uid")).toString(), QStringLiteral("1234"));
    }
}

void TestWebInterface::historyOff()
{
    ServiceRun off;
    QVERIFY(off.start(Tags + QStringLiteral("[History]\nEnabled=false\n[Web]\nPort=0\n")));
    const quint16 offPort = webPort(off);
    QVERIFY(offPort != 0);
    for (const QByteArray &path : {QByteArray("/api/v1/history"), QByteArray("/api/v1/history.csv")}) {
        const HttpAnswer answer = httpGet(offPort, path);
        QCOMPARE(answer.status, 404);
        // The text tells a history that is switched off from an unknown path, which gives 404 too.
        QVERIFY(jsonObject(answer.body).value(QStringLiteral("error")).toString().contains(QLatin1String("off")));
    }
}

// The entry editor's previews come from the functions that answer the
// scanners; a preview changes nothing.
void TestWebInterface::tagPreview_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("uidRefused");
    QTest::addColumn<bool>("actionRefused");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("exists");

    // The frame is written out here rather than built with answerFrame(), so this row also notices
    // a change in that function.
    QTest::newRow("the entry in effect")
        << QByteArray(R"({"uid": "1234", "action": "Ok_LED-Green,0,10"})") << "1234" << "Barcode" << false << false
        << "02000DFF7201012101000A04EB" << true;
    QTest::newRow("EPC typed in groups")
        << QByteArray(R"({"uid": "e2 80 11 aa", "action": "Ok", "uid_type": "EPC"})") << "E28011AA" << "EPC" << false
        << false << "" << false;
    // With no type given, E28011AA is expected as an EPC, while the digits 1234 and 77 in other
    // rows stay barcodes.
    QTest::newRow("type guessed from hex") << QByteArray(R"({"uid": "E28011AA", "action": "Ok"})") << "E28011AA"
                                           << "EPC" << false << false << "" << false;
    QTest::newRow("half a byte of hex") << QByteArray(R"({"uid": "ABC", "action": "Ok", "uid_type": "EPC+TID"})")
                                        << "ABC" << "EPC+TID" << true << false << "" << false;
    // "Unknown" is accepted as a type but treated as EPC, and the G is then refused as no hex
    // digit.
    QTest::newRow("Unknown reads as EPC") << QByteArray(R"({"uid": "E2G0", "action": "Ok", "uid_type": "Unknown"})")
                                          << "E2G0" << "EPC" << true << false << "" << false;
    // A refused action still gets a frame, the one answerFrame() builds for it: the problem is
    // reported beside the preview, not instead of it.
    QTest::newRow("no such output") << QByteArray(R"({"uid": "77", "action": "Ok_LED-Pink,0,10"})") << "77"
                                    << "Barcode" << false << true
                                    << QString::fromLatin1(answerFrame("Ok_LED-Pink,0,10").toHex().toUpper())
                                    << false;
    QTest::newRow("line break") << QByteArray(R"({"uid": "77", "action": "Ok\nsize=9"})") << "77" << "Barcode"
                                << false << true << "" << false;
    QTest::newRow("empty") << QByteArray(R"({"uid": "", "action": ""})") << "" << "Barcode" << true << true << ""
                           << false;
}

void TestWebInterface::tagPreview()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, uid);
    QFETCH(QString, type);
    QFETCH(bool, uidRefused);
    QFETCH(bool, actionRefused);
    QFETCH(QString, frame);
    QFETCH(bool, exists);

    const QStringList before = iniLines(service.iniPath());
    // The number of entries decides which number the preview gives to a new one.
    const int count = QJsonDocument::fromJson(httpGet(port, "/api/v1/tags").body).array().size();
    const HttpAnswer answer = httpRequest(port, "POST", "/api/v1/tags/preview", body);
    // 200 also for a refused UID or action; the problem fields carry the refusal. Only a body that
    // cannot be understood gives 400, see badTagPreviews().
    QCOMPARE(answer.status, 200);
    const QJsonObject preview = jsonObject(answer.body);
    // Read through the JSON parser, so that an escaped line break is a real one here, as it is for
    // the service.
    const QString action = QJsonDocument::fromJson(body).object().value(QStringLiteral("action")).toString();
    QCOMPARE(preview.value(QStringLiteral("uid")).toString(), uid);
    QCOMPARE(preview.value(QStringLiteral("uid_type")).toString(), type);
    QCOMPARE(preview.value(QStringLiteral("uid_problem")).toString().isEmpty(), !uidRefused);
    QCOMPARE(preview.value(QStringLiteral("action_problem")).toString().isEmpty(), !actionRefused);
    QCOMPARE(preview.value(QStringLiteral("frame")).toString(), frame);
    QCOMPARE(preview.value(QStringLiteral("outputs")).toString(), outputsInWords(action));
    QCOMPARE(preview.value(QStringLiteral("exists")).toBool(), exists);
    // An entry keeps its number; a new one takes the next.
    QCOMPARE(preview.value(QStringLiteral("ini")).toString(), iniEntryLines(exists ? 1 : count + 1, uid, action));
    QCOMPARE(iniLines(service.iniPath()), before);
}

void TestWebInterface::badTagPreviews()
{
    // Contrast with the rows of tagPreview(): broken JSON, a missing or non-string uid and an
    // unknown type leave nothing to preview.
    for (const QByteArray &body : {QByteArray("{\"uid\": "), QByteArray("[]"), QByteArray(R"({"action": "Ok"})"),
                                   QByteArray(R"({"uid": 5, "action": "Ok"})"),
                                   QByteArray(R"({"uid": "5", "action": "Ok", "uid_type": "QR"})")}) {
        const HttpAnswer answer = httpRequest(port, "POST", "/api/v1/tags/preview", body);
        QVERIFY2(answer.status == 400, body.constData());
        QVERIFY(!jsonObject(answer.body).value(QStringLiteral("error")).toString().isEmpty());
    }
    QCOMPARE(httpGet(port, "/api/v1/tags/preview").status, 405);
}

// The window's CSV through the API: the export as the window writes it,
// the import taken at once, told row by row, and saved as the entries'
// own lines.
void TestWebInterface::tagCsvExportAndImport()
{
    const QStringList original = iniLines(service.iniPath());
    const HttpAnswer exported = httpGet(port, "/api/v1/tags.csv");
    QCOMPARE(exported.status, 200);
    QCOMPARE(exported.headers.value("content-type"), QByteArray("text/csv; charset=utf-8"));
    QCOMPARE(exported.headers.value("content-disposition"), QByteArray("attachment; filename=\"tags.csv\""));
    // The action is quoted because it contains commas; without quotes it would read as three
    // fields.
    QCOMPARE(exported.body, QByteArray("UID,Action\r\n1234,\"Ok_LED-Green,0,10\"\r\n"));

    const QByteArray csv("UID,Action\r\n"
                         "5678,\"Go_LED-Green,0,10\"\r\n"
                         "e2 80 11 aa,Hold\r\n"
                         "1234,Ok\r\n"
                         "4321,Ok_LED-Pink\r\n");
    const QByteArray evil("Origin: http://evil.example\r\n");
    // An import from a foreign origin is refused like a single change, and the file is checked
    // before the real import runs.
    QCOMPARE(httpRequest(port, "POST", "/api/v1/tags.csv", csv, QByteArray(), evil, "text/csv").status, 403);
    QCOMPARE(iniLines(service.iniPath()), original);

    const HttpAnswer imported = httpRequest(port, "POST", "/api/v1/tags.csv", csv, QByteArray(), QByteArray(),
                                            "text/csv");
    QCOMPARE(imported.status, 200);
    const QJsonObject report = jsonObject(imported.body);
    // A bad row does not stop the others: the two good ones are taken and the two bad ones
    // reported.
    QCOMPARE(report.value(QStringLiteral("taken")).toInt(), 2);
    const QJsonArray refused = report.value(QStringLiteral("refused")).toArray();
    QCOMPARE(refused.size(), 2);
    QVERIFY(refused.at(0).toString().startsWith(QLatin1String("Line 4: duplicate")));
    QVERIFY(refused.at(1).toString().startsWith(QLatin1String("Line 5: bad action")));
    QCOMPARE(report.value(QStringLiteral("notes")).toArray().size(), 1);

    QCOMPARE(answerTo(service.port(), "SC07", "5678"), answerFrame(QStringLiteral("Go_LED-Green,0,10")));
    const QStringList go = iniEntryLines(2, QStringLiteral("5678"), QStringLiteral("Go_LED-Green,0,10"))
                               .split(QLatin1Char('\n'));
    const QStringList hold = iniEntryLines(3, QStringLiteral("E28011AA"), QStringLiteral("Hold")).split(QLatin1Char('\n'));
    // Two new entries of two lines each, and the new size, sorted as changedLines() does. The old
    // size goes behind them, since removed lines come last.
    QStringList added{QStringLiteral("+size=3")};
    for (const QString &line : go + hold)
        added.append(QStringLiteral("+") + line);
    added.sort();
    QCOMPARE(changedLines(original, iniLines(service.iniPath())), added + QStringList{QStringLiteral("-size=1")});
    // 1234 keeps its old action, so the duplicate row did not overwrite it, and the grouped UID is
    // exported in its normalised form.
    QCOMPARE(httpGet(port, "/api/v1/tags.csv").body,
             QByteArray("UID,Action\r\n1234,\"Ok_LED-Green,0,10\"\r\n5678,\"Go_LED-Green,0,10\"\r\nE28011AA,Hold\r\n"));

    // A file that is no tag list takes nothing, and says why.
    const HttpAnswer wrong = httpRequest(port, "POST", "/api/v1/tags.csv", "uid;action\n1;Ok\n", QByteArray(),
                                         QByteArray(), "text/csv");
    // The request itself is fine, so the status is 200 and the refusal is in the report.
    QCOMPARE(wrong.status, 200);
    QCOMPARE(jsonObject(wrong.body).value(QStringLiteral("taken")).toInt(), 0);
    QVERIFY(jsonObject(wrong.body).value(QStringLiteral("refused")).toArray().first().toString().startsWith(
        QLatin1String("Line 1 is not the header")));

    // Removes what the import added, to leave the shared service as it was found.
    for (const QByteArray &uid : {QByteArray("5678"), QByteArray("E28011AA")})
        QCOMPARE(httpRequest(port, "DELETE", "/api/v1/tags/" + uid, QByteArray()).status, 204);
    QCOMPARE(iniLines(service.iniPath()), original);
}

// The plot's series on a service of its own: each exchange counts in its
// minute, the failed ones apart, with the answer time that the metrics'
// histogram takes.
void TestWebInterface::activityCountsEachMinute()
{
    // A new service starts its counts at zero, so the totals here can be exact. With the history
    // off, the series cannot depend on it.
    ServiceRun fresh;
    QVERIFY(fresh.start(Tags + QStringLiteral("[History]\nEnabled=false\n[Web]\nPort=0\n")));
    const quint16 freshPort = webPort(fresh);
    QVERIFY(freshPort != 0);
    const auto minutes = [&] {
        fresh.outputLines();
        return jsonObject(httpGet(freshPort, "/api/v1/activity").body).value(QStringLiteral("minutes")).toArray();
    };
    // Summed over all minutes, so the result stays right when the exchanges fall on either side of
    // a minute's turn.
    const auto total = [&](const char *name) {
        double sum = 0;
        for (const QJsonValue &minute : minutes())
            sum += minute.toObject().value(QLatin1String(name)).toDouble();
        return sum;
    };
    QCOMPARE(total("events"), 0.0);

    QVERIFY(exchange(fresh.port()));
    ScannerClient bad;
    QVERIFY(bad.connectTo(fresh.port()));
    // The blank ends the \x05 escape; a hex digit straight after it would be taken into the same
    // character.
    QVERIFY(bad.send(QByteArray("\x05 not a frame")));
    QVERIFY(bad.waitUntilClosed(15000));
    // One answered and one failed exchange make 2 events, so the failed one is part of "events"
    // and not an addition to it.
    QTRY_COMPARE_WITH_TIMEOUT(total("events"), 2.0, 30000);
    QCOMPARE(total("failed"), 1.0);

    const QJsonArray shown = minutes();
    // The series has its full length from the start: minutes without events are listed too,
    // although the service has only just begun.
    QCOMPARE(shown.size(), 60);
    QDateTime previous;
    QJsonObject latency;
    for (const QJsonValue &value : shown) {
        const QJsonObject minute = value.toObject();
        const QDateTime start = QDateTime::fromString(minute.value(QStringLiteral("start")).toString(), Qt::ISODate);
        // Whole minutes in UTC, and with exactly 60 s from each to the next there is no gap, no
        // repeat and no step back.
        QVERIFY(start.isValid() && start.timeSpec() == Qt::UTC && start.time().second() == 0);
        if (previous.isValid())
            QCOMPARE(previous.secsTo(start), 60);
        previous = start;
        // Only a minute with an answer has an object here, the others have null. There was one
        // answer, so the last object found is the only one expected.
        if (minute.value(QStringLiteral("latency_ms")).isObject())
            latency = minute.value(QStringLiteral("latency_ms")).toObject();
        else
            QVERIFY(minute.value(QStringLiteral("latency_ms")).isNull());
    }
    // The last minute is the current one: its start is up to 60 s back, and the rest allows for a
    // minute's turn between the request and this check.
    QVERIFY(qAbs(previous.secsTo(QDateTime::currentDateTimeUtc())) < 120);

    // One answer: its time is the median, the p99 and the maximum, and the
    // histogram's sum, after the protocol's pause.
    const double ms = latency.value(QStringLiteral("max")).toDouble();
    QVERIFY2(ms >= 500, QJsonDocument(latency).toJson().constData());
    // With a single value, each quantile has to be that value.
    QCOMPARE(latency.value(QStringLiteral("median")).toDouble(), ms);
    QCOMPARE(latency.value(QStringLiteral("p99")).toDouble(), ms);
    const QJsonObject samples = metricSamples(freshPort);
    // 1 and not 2: the failed exchange had no answer, so it adds nothing to the histogram.
    QCOMPARE(samples.value(QStringLiteral("orvikdemo_answer_duration_seconds_count")).toDouble(), 1.0);
    // The histogram counts in seconds: 0.512 becomes 512 ms. Rounding takes care of the product
    // not being exact in binary.
    QCOMPARE(qRound64(samples.value(QStringLiteral("orvikdemo_answer_duration_seconds_sum")).toDouble() * 1000),
             qint64(ms));
}

// The class with Q_OBJECT is declared in a .cpp file, so moc's output has to be included after it;
// without the include the meta-object code would be missing.
OVD_TEST_GUILESS_MAIN(TestWebInterface)
#include "tst_webinterface.moc"

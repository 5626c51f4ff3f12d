/*
 * Runs the server as a process of its own with a generated INI file and judges it from outside: by
 * the bytes a TCP client gets back, by its lines on stdout and stderr, by its log and by its exit
 * code. ini() supplies the settings, ServiceRun starts and signals the process, and Exchange plays
 * the scanner. A usual test starts the server, exchanges a frame, sends SIGTERM and then expects
 * exit code 0. Where the server is meant to give up by itself, launch() takes the place of start()
 * and no signal is sent. Tests that look into the log put Logging=true in the settings first.
 */
#include "protocol/frame.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace {

// The buffer must have its full size before buildFrame() runs, as that writes through a bare
// pointer: the payload's bytes plus Frame::Overhead for what the frame adds around them.
QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(payload.size() + Frame::Overhead, '\0');
    buildFrame(payload.constData(), payload.size(), bytes.data());
    return bytes;
}

// Scanner "SC01" reporting the barcode 1234 with the trigger pressed.
const QByteArray Notification = frame(QByteArray::fromHex(
    "22 00 81 05 00 00 00 00 C2 00 04 31 32 33 34 01 00 00 04 53 43 30 31"));
// LED-Green permanent 1.0 s, as the worked example of the output command.
const QByteArray GreenAnswer = QByteArray::fromHex("02000DFF7201012101000A04EB");

// Both texts go in with one arg() call, so a "%2" inside general would stay as it is and not be
// replaced by tags. The leading comment line is there to be looked for again in
// stopsInOrderDuringBurst(), after the server has run with the file.
QString ini(const QString &general, const QString &tags)
{
    return QStringLiteral("; kept as written\n[General]\n%1\n[Tags]\n%2").arg(general, tags);
}

// The UID is the barcode that Notification carries. The part of the action before '_' is the name
// shown in the event ("Ok"), and the part after it is the output command that gives GreenAnswer.
const QString OkTag = QStringLiteral("1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");

// One scanner exchange with blocking calls: what came back before the close.
struct Exchange
{
    QTcpSocket socket;

    // The steps are chained with &&, so the first one that fails ends the call with false. The
    // blocking waits do the socket's work themselves, so the test needs no running event loop. On
    // failure, socket.errorString() tells the reason.
    bool send(quint16 port, const QByteArray &bytes = Notification)
    {
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return socket.waitForConnected(10000) && socket.write(bytes) == bytes.size()
            && socket.waitForBytesWritten(10000);
    }

    // Collects bytes until the server closes the connection or limitMs has passed. Waiting in
    // slices of 100 ms lets the loop look at the state and the clock again. The readAll() after
    // the loop takes what was still buffered when the close came. A timeout is not reported as
    // such: the caller gets the bytes so far, and its comparison has to show the difference.
    QByteArray answer(int limitMs = 15000)
    {
        QByteArray bytes;
        QElapsedTimer clock;
        clock.start();
        while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < limitMs) {
            socket.waitForReadyRead(100);
            bytes += socket.readAll();
        }
        return bytes + socket.readAll();
    }

    // Closes with a reset instead of a FIN.
    void reset()
    {
        // Lingering switched on with a time of 0 makes the close drop unsent data and send RST. It
        // has to be set before abort(), which gives up the descriptor.
        const linger hard{ 1, 0 };
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket.abort();
    }
};

} // namespace

// Qt Test calls the private slots in the order of their declaration and runs a test once for each
// row of the slot with the same name and "_data". Each test makes its own ServiceRun, so a stopped
// or misconfigured server does not reach into the next test.
class TestOrvikDemoServer : public QObject
{
    Q_OBJECT

private slots:
    void eventLine_data();
    void eventLine();
    void answerNotSentToPeerThatResets();
    void reloadOnSave_data();
    void reloadOnSave();
    void reloadOnSighup();
    void cannotListen_data();
    void cannotListen();
    void stopsInOrderDuringBurst();
    void allowFrom_data();
    void allowFrom();
    void usageErrors_data();
    void usageErrors();
};

void TestOrvikDemoServer::eventLine_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("readable") << false;
    QTest::newRow("json") << true;
}

void TestOrvikDemoServer::eventLine()
{
    QFETCH(bool, json);

    ServiceRun run;
    QVERIFY(run.start(ini(QString(), OkTag), json ? QStringList{ "--json" } : QStringList()));
    Exchange scanner;
    QVERIFY2(scanner.send(run.port()), qPrintable(scanner.socket.errorString()));
    // Read while the connection is open: QTcpSocket sets its local port back to 0 on disconnect,
    // and answer() returns after the close.
    const quint16 scannerPort = scanner.socket.localPort();
    QCOMPARE(scanner.answer().toHex(), GreenAnswer.toHex());
    QVERIFY(run.waitForOutputLines(1));
    const QStringList lines = run.outputLines();
    QCOMPARE(lines.size(), 1);

    if (!json) {
        const QString line = lines.first();
        // "<yyyy-MM-dd HH:mm:ss.zzz> " in local time, then the event.
        QVERIFY2(QDateTime::fromString(line.left(23), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).isValid(),
                 qPrintable(line));
        // The timestamp fills the first 23 characters (10 for the date, 1 space, 12 for the time),
        // so the rest starts with the space before the scanner ID.
        QCOMPARE(line.mid(23), QStringLiteral(" SC01 Barcode 1234 [Trigger] \"Ok\" -> LED-Green permanent 1.0 s"));
    } else {
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson(lines.first().toUtf8(), &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(lines.first()));
        QCOMPARE(object.value("peer").toString(), QStringLiteral("127.0.0.1:%1").arg(scannerPort));
        QCOMPARE(object.value("scanner_id").toString(), QStringLiteral("SC01"));
        QCOMPARE(object.value("uid_type").toString(), QStringLiteral("Barcode"));
        QCOMPARE(object.value("uid").toString(), QStringLiteral("1234"));
        QCOMPARE(object.value("buttons").toString(), QStringLiteral("Trigger"));
        QCOMPARE(object.value("action").toString(), QStringLiteral("Ok"));
        QCOMPARE(object.value("answer").toString(), QString::fromLatin1(GreenAnswer.toHex().toUpper()));
        // The default is the opposite of the expected value, so a missing key fails the test too.
        // answerNotSentToPeerThatResets() does the same with true as its default.
        QCOMPARE(object.value("answer_sent").toBool(false), true);
        const QDateTime time = QDateTime::fromString(object.value("time").toString(), Qt::ISODateWithMs);
        QVERIFY2(qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 120, qPrintable(lines.first()));
    }
    // Status lines are for people: none of them on stdout.
    QVERIFY(!run.errorLines().isEmpty());
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
}

void TestOrvikDemoServer::answerNotSentToPeerThatResets()
{
    ServiceRun run;
    QVERIFY(run.start(ini(QString(), OkTag), { "--json" }));
    Exchange scanner;
    QVERIFY(scanner.send(run.port()));
    // The server holds the frame and pauses 500 ms before it answers: a
    // reset now lands in the pause.
    QTest::qWait(100);
    scanner.reset();
    QVERIFY(run.waitForOutputLines(1));
    const QJsonObject object = QJsonDocument::fromJson(run.outputLines().first().toUtf8()).object();
    QCOMPARE(object.value("uid").toString(), QStringLiteral("1234"));
    // The event still carries the answer that was worked out; answer_sent is what tells that it
    // did not reach the scanner.
    QCOMPARE(object.value("answer").toString(), QString::fromLatin1(GreenAnswer.toHex().toUpper()));
    QCOMPARE(object.value("answer_sent").toBool(true), false);
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
}

void TestOrvikDemoServer::reloadOnSave_data()
{
    QTest::addColumn<bool>("byRename"); // else written in place
    QTest::newRow("in place") << false;
    QTest::newRow("new file renamed over the old") << true;
}

void TestOrvikDemoServer::reloadOnSave()
{
    QFETCH(bool, byRename);

    ServiceRun run;
    QVERIFY(run.start(ini(QString(), OkTag)));
    {
        // This exchange shows that the first tags are in force before the file changes. The block
        // ends the socket's life here, so that the exchange after the reload starts with a fresh
        // one.
        Exchange scanner;
        QVERIFY(scanner.send(run.port()));
        QCOMPARE(scanner.answer().toHex(), GreenAnswer.toHex());
    }

    // Entry 2 says nothing to the scanner; entry 4 stands after a gap.
    const QString edited = ini(QString(),
                               QStringLiteral("1\\UID=1234\n1\\Action=Changed_BUZZ,1,30\n"
                                              "2\\UID=5678\n2\\Action=Hello\n"
                                              "4\\UID=9999\n4\\Action=Late_VIBR,0,5\nsize=4\n"));
    // Editors save in both ways. After a rename the path names a different file than the one the
    // server read at its start, so both cases have to lead to a reload.
    if (byRename) {
        const QString replacement = run.iniPath() + QStringLiteral(".new");
        QFile file(replacement);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(edited.toUtf8()) > 0);
        // Closing writes out the buffered text, so the new file is complete before it appears
        // under the watched path.
        file.close();
        // std::rename() replaces an existing target on POSIX systems, whereas QFile::rename()
        // refuses to.
        QCOMPARE(std::rename(QFile::encodeName(replacement).constData(),
                             QFile::encodeName(run.iniPath()).constData()),
                 0);
    } else {
        QVERIFY(run.writeIni(edited));
    }
    // No signal: the save alone is seen.
    QVERIFY(run.waitForErrorLine(QStringLiteral("Tags reloaded from ")));
    const QStringList errors = run.errorLines();
    // Two, although size=4 stands in the file: entry 3 is missing, so the reading ends there and
    // entry 4 does not count. Entry 2 counts even though it gives no answer.
    const QString reloaded = QStringLiteral("Tags reloaded from %1: 2 entries").arg(run.iniPath());
    QVERIFY2(errors.contains(reloaded), qPrintable(errors.join('\n')));
    // The remarks about single entries are looked for only after this line, so one printed earlier
    // could not satisfy the checks.
    const int at = errors.indexOf(reloaded);
    QVERIFY2(errors.mid(at + 1).contains(
                 QStringLiteral("Tags entry 2 (UID 5678) gives no answer: its action has no '_'")),
             qPrintable(errors.join('\n')));
    // QStringList::contains() compares whole lines. Here only a part of the line is fixed, hence
    // the loop.
    bool gapNamed = false;
    for (const QString &line : errors.mid(at + 1))
        gapNamed = gapNamed || line.contains(QLatin1String("entry 4 ignored"));
    QVERIFY2(gapNamed, qPrintable(errors.join('\n')));

    Exchange scanner;
    QVERIFY(scanner.send(run.port()));
    // The answer now follows the edited action, which proves that the new tags are in use and not
    // merely announced. Its last byte, 1E, is the 30 of "BUZZ,1,30", just as 0A in GreenAnswer is
    // the 10 of "LED-Green,0,10".
    QCOMPARE(scanner.answer().toHex(), frame(QByteArray::fromHex("72 01 01 41 0F 00 1E")).toHex());
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
}

// SIGHUP reads the file again even when nothing changed in it. An entry
// that gives no answer is named at the start, as a reload names it.
void TestOrvikDemoServer::reloadOnSighup()
{
    ServiceRun run;
    QVERIFY(run.start(ini(QString(), QStringLiteral("1\\UID=1234\n1\\Action=Hello\n"))));
    const QString silent = QStringLiteral("Tags entry 1 (UID 1234) gives no answer: its action has no '_'");
    // Counted before the signal, so the one remark comes from the start and not from the reload.
    QCOMPARE(run.errorLines().count(silent), 1);
    run.signal(SIGHUP);
    QVERIFY(run.waitForErrorLine(QStringLiteral("Tags reloaded from ")));
    QVERIFY2(run.errorLines().contains(QStringLiteral("Tags reloaded from %1: 1 entries").arg(run.iniPath())),
             qPrintable(run.errorLines().join('\n')));
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
}

void TestOrvikDemoServer::cannotListen_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("portTaken");
    QTest::addColumn<QString>("reason");

    QTest::newRow("port in use") << "127.0.0.1" << true << "address is already in use";
    // The top-level domain "invalid" is reserved and never resolves, so the row does not depend on
    // the network it runs in.
    QTest::newRow("address that neither parses nor resolves")
        << "no-such-host.invalid" << false << "not an IP address or a known host name";
}

void TestOrvikDemoServer::cannotListen()
{
    QFETCH(QString, address);
    QFETCH(bool, portTaken);
    QFETCH(QString, reason);

    // Has to live until the server has exited, because its destructor would free the port.
    // Listening on port 0 lets the system pick a free one. In the other row port stays 0, and the
    // message is then expected to name "no-such-host.invalid:0".
    QTcpServer holder;
    quint16 port = 0;
    if (portTaken) {
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        port = holder.serverPort();
    }
    ServiceRun run;
    QVERIFY(run.writeIni(ini(QString(), OkTag)));
    QVERIFY(run.launch({ "--address", address, "--port", QString::number(port) }));
    QCOMPARE(run.waitForExit(30000), 1);
    const QString lines = run.errorLines().join('\n');
    QVERIFY2(lines.contains(QStringLiteral("Cannot listen on %1:%2: ").arg(address).arg(port)),
             qPrintable(lines));
    QVERIFY2(lines.contains(reason, Qt::CaseInsensitive), qPrintable(lines));
}

void TestOrvikDemoServer::stopsInOrderDuringBurst()
{
    constexpr int Scanners = 200;
    const QString handEdited = ini(QStringLiteral("# my own note\nLogging=true\nCustom.Key=kept"), OkTag);

    ServiceRun run;
    QVERIFY(run.start(handEdited));
    // Exchange holds a QTcpSocket, which can be neither copied nor moved, so the vector keeps
    // pointers. All the connections stay open together until their answers are read.
    std::vector<std::unique_ptr<Exchange>> scanners;
    for (int i = 0; i < Scanners; ++i) {
        scanners.push_back(std::make_unique<Exchange>());
        QVERIFY2(scanners.back()->send(run.port()), qPrintable(scanners.back()->socket.errorString()));
    }
    // Every connection is accepted (its thread logged it) while most
    // answers are still in their 500 ms pause.
    QTRY_VERIFY_WITH_TIMEOUT(run.logMessages().filter(QStringLiteral("EVT: Connected to peer")).size()
                                 == Scanners,
                             60000);
    // Sent only after all 200 connections have been logged. One still waiting to be accepted might
    // get no answer, and the count below would fall short.
    run.signal(SIGTERM);
    int answered = 0;
    // Read one after another; the answers to later scanners wait in their sockets meanwhile.
    for (auto &scanner : scanners)
        answered += scanner->answer(30000) == GreenAnswer ? 1 : 0;
    QCOMPARE(answered, Scanners);
    QCOMPARE(run.waitForExit(), 0);
    QCOMPARE(run.outputLines().size(), Scanners);
    QVERIFY(run.logMessages().contains(QStringLiteral("SRV: Terminated")));

    // Read after the exit, so that whatever the server wrote to the file up to its end is
    // included. The comments and the unknown key must have outlived it.
    QFile file(run.iniPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(file.readAll());
    for (const QString &line : handEdited.split('\n', Qt::SkipEmptyParts))
        QVERIFY2(saved.contains(line), qPrintable(line + QStringLiteral(" missing from:\n") + saved));
}

void TestOrvikDemoServer::allowFrom_data()
{
    QTest::addColumn<QString>("allowFrom");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("answered");

    QTest::newRow("range without loopback") << "10.0.0.0/8" << "10.0.0.0/8" << false;
    QTest::newRow("loopback listed") << "\"10.0.0.0/8, 127.0.0.1\"" << "10.0.0.0/8, 127.0.0.1/32" << true;
    // Typing errors that the INI notation reads as no text at all.
    const QString nobody = QStringLiteral("nobody (no usable Listen.AllowFrom entry)");
    // A key that is there but holds nothing usable shuts everyone out. It is not treated like a
    // missing key, with which the other tests reach the server from loopback.
    QTest::newRow("comma alone") << "," << nobody << false;
    QTest::newRow("semicolon first") << ";127.0.0.1" << nobody << false;
}

void TestOrvikDemoServer::allowFrom()
{
    QFETCH(QString, allowFrom);
    QFETCH(QString, from);
    QFETCH(bool, answered);

    ServiceRun run;
    QVERIFY(run.start(ini(QStringLiteral("Logging=true\nListen.AllowFrom=%1").arg(allowFrom), OkTag)));
    // value(0) gives an empty string when there is no line at all, so the check fails instead of
    // reading past the end.
    const QString first = run.errorLines().value(0);
    QVERIFY2(first.endsWith(QStringLiteral(" only from ") + from), qPrintable(first));

    Exchange scanner;
    scanner.send(run.port()); // a refused peer may see the close before its bytes leave
    const QByteArray reply = scanner.answer();
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);

    const QString refusal = QStringLiteral("SRV: Peer 127.0.0.1 not allowed, connection closed");
    if (answered) {
        QCOMPARE(reply.toHex(), GreenAnswer.toHex());
        QVERIFY(!run.logMessages().contains(refusal));
    } else {
        QCOMPARE(reply.toHex(), QByteArray());
        QVERIFY2(run.logMessages().contains(refusal), qPrintable(run.logMessages().join('\n')));
        const QStringList lines = run.outputLines();
        QCOMPARE(lines.size(), 1);
        // A refused peer has sent no scanner ID that was read, so the line names its address and
        // port instead.
        QVERIFY2(lines.first().contains(QLatin1String(" 127.0.0.1:")) && lines.first().endsWith(QLatin1String(
                     " failed: refused (not in Listen.AllowFrom, connection closed)")),
                 qPrintable(lines.first()));
    }
}

void TestOrvikDemoServer::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    QTest::newRow("unknown option") << QStringList{ "--prot", "3000" } << "Unknown option 'prot'.";
    QTest::newRow("port 70000") << QStringList{ "--port", "70000" }
                                << "Invalid port '70000': a number from 0 to 65535.";
    QTest::newRow("value missing") << QStringList{ "--config-dir" } << "Missing value after '--config-dir'.";
    QTest::newRow("stray argument") << QStringList{ "3000" } << "Unexpected argument '3000'.";
}

// A usage error is one line and where to look, not the whole help, and
// nothing is started or written.
void TestOrvikDemoServer::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    ServiceRun run;
    // No writeIni() comes before this, so the last check of the test shows that the server did not
    // create the file either.
    QVERIFY(run.launch(arguments));
    QCOMPARE(run.waitForExit(30000), 64);
    QCOMPARE(run.errorLines(),
             (QStringList{ QStringLiteral("orvikdemo-server: ") + error,
                           QStringLiteral("Try 'orvikdemo-server --help'.") }));
    QCOMPARE(run.outputLines(), QStringList());
    QVERIFY(!QFile::exists(run.iniPath()));
}

// The class with Q_OBJECT is declared in a .cpp file, so the code that moc generates for it has to
// be included below.
OVD_TEST_GUILESS_MAIN(TestOrvikDemoServer)
#include "tst_orvikdemoserver.moc"

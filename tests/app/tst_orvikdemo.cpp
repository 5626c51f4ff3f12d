/*
 * Starts the built program as a separate process and judges it from outside: by its exit code, its
 * output, the answer a scanner gets over TCP, and the files it leaves. Each run gets a fresh
 * temporary home, so settings of the person running the tests play no part and a file that turns
 * up there comes from the program. The serving tests share one path: write or choose the settings,
 * start, wait until the program reports that it listens, then end it with a signal and look at the
 * exit code. Log and settings are read only after the process has ended.
 */
#include "appfixture.h"
#include "support/programenvironment.h"
#include "support/testmain.h"

#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>

using namespace AppFixture;

// Runs the built program the way a person would, on the offscreen platform
// with a home of its own, and ends it with a signal.
class TestOrvikDemo : public QObject
{
    Q_OBJECT

private slots:
    void servesAndStopsOnSignal_data();
    void servesAndStopsOnSignal();
    void commandLineAnswers_data();
    void commandLineAnswers();
    void configDirAndListenOptionsForOneRun();
    void withoutDisplay_data();
    void withoutDisplay();

private:
    static QProcessEnvironment environment(const QString &home);
    static QByteArray exchange(quint16 port);
};

QProcessEnvironment TestOrvikDemo::environment(const QString &home)
{
    return programEnvironment(home);
}

// Sends the barcode 123456 as a scanner would; returns the answer.
QByteArray TestOrvikDemo::exchange(quint16 port)
{
    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, port);
    // An empty answer stands for a failed connection; the caller's comparison then fails and shows
    // it.
    if (!scanner.waitForConnected(10000))
        return QByteArray();
    scanner.write(barcodeNotification());
    // The 7 bytes that the callers hand to frame() and 6 bytes of framing around them.
    const int expectedSize = 13;
    QByteArray answer;
    // TCP may deliver the answer in pieces, so they are collected until the size is reached. After
    // 10 seconds of silence, or when the connection closes, whatever has arrived is returned, and
    // a short answer fails the comparison.
    while (answer.size() < expectedSize && scanner.waitForReadyRead(10000))
        answer += scanner.readAll();
    // Waits for the other side to close. The state is checked first because waitForDisconnected is
    // not allowed on a socket that is already unconnected.
    if (scanner.state() != QAbstractSocket::UnconnectedState)
        scanner.waitForDisconnected(10000);
    return answer;
}

void TestOrvikDemo::servesAndStopsOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestOrvikDemo::servesAndStopsOnSignal()
{
    QFETCH(int, signalNumber);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The port has to be known before the start, since the settings file, the expected log line
    // and the expected line on stderr all name it.
    const quint16 port = freeLoopbackPort();
    // The tag for the barcode that exchange() sends. QSettings reads a list by its size key, so
    // the entry needs size=1 to be found.
    const QString tags = QStringLiteral("\n[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
    QVERIFY(writeIni(generalSection(port, true) + tags, home.path()));

    QProcess program;
    program.setProcessEnvironment(environment(home.path()));
    program.start(QStringLiteral(OVD_PROGRAM), QStringList());
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    const QString log = logPath(home.path());
    const QByteArray listening = QStringLiteral("SRV: Start listening on 127.0.0.1:%1").arg(port).toLatin1();
    // A scanner that connects before the program listens would be refused, so the log line is
    // awaited first.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains(listening), 30000);

    const QByteArray expected = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    // Compared as spaced hex, so that a failure prints readable bytes.
    QCOMPARE(exchange(port).toHex(' '), expected.toHex(' '));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY2(program.waitForFinished(30000), "the program did not end on the signal");
    // By default these signals kill a process, which QProcess reports as CrashExit. A normal exit
    // with code 0 shows that the program caught the signal and shut down by itself.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // One line says where it listens, also without a window or a log.
    QCOMPARE(program.readAllStandardError(),
             QStringLiteral("Listening on 127.0.0.1:%1\n").arg(port).toLocal8Bit());

    // The listener's line has to be the last in the log, so nothing may be logged after it during
    // shutdown.
    const QByteArray logText = readFile(log);
    QVERIFY(logText.contains("EVT: Terminated"));
    QVERIFY2(logText.trimmed().endsWith("SRV: Terminated"), logText.right(200).constData());

    // QSettings maps the [General] section to keys without a group, which is why the port and the
    // logging switch are read by their bare names and the others with GUI/ or Tags/ in front.
    QSettings settings(iniPath(home.path()), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Listen.Port")).toInt(), int(port));
    QCOMPARE(settings.value(QStringLiteral("Logging")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("GUI/MainWindow.Geometry")).toRect(), QRect(100, 100, 800, 600));
    QCOMPARE(settings.value(QStringLiteral("Tags/size")).toInt(), 1);
    // The file came with a [Tags] section of its own, and no [Comments] section may appear beside
    // it.
    QVERIFY(!settings.childGroups().contains(QStringLiteral("Comments")));
}

void TestOrvikDemo::commandLineAnswers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display"); // false: no platform at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // the start of standard error

    QTest::newRow("--help") << QStringList{ "--help" } << false << 0 << "Usage: " << "";
    QTest::newRow("--version") << QStringList{ "--version" } << false << 0 << "orvikdemo 0.00\n"
                               << "";
    QTest::newRow("unknown option") << QStringList{ "--prot", "3000" } << false << 64 << ""
                                    << "orvikdemo: Unknown option 'prot'.\n\nUsage: ";
    // 70000 is above the highest port, 65535. On the command line that is an error, while the same
    // number in the settings file is taken modulo 65536.
    QTest::newRow("bad port") << QStringList{ "--port", "70000" } << true << 64 << ""
                              << "orvikdemo: Invalid port '70000'";
    QTest::newRow("unknown one-dash option") << QStringList{ "-bogus" } << true << 64 << ""
                                             << "orvikdemo: Unknown option 'bogus'.";
}

// Help, version and usage errors end at once, before the window or the
// listener exist; the first three need no display.
void TestOrvikDemo::commandLineAnswers()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The local variable hides the function of the same name, hence the class name in the call.
    QProcessEnvironment environment = TestOrvikDemo::environment(home.path());
    if (!display) {
        // With all three gone, Qt has neither a chosen platform nor a display to connect to, so
        // these rows pass only if the program answers before it needs one.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OVD_PROGRAM), arguments);
    // This also waits for the start, so a program that cannot be started fails here as well.
    QVERIFY2(program.waitForFinished(30000), qPrintable(program.errorString()));
    const QString standardOutput = QString::fromLocal8Bit(program.readAllStandardOutput());
    const QString standardError = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitCode);
    // Each text starts with an empty one, so startsWith would accept anything here; an empty
    // expectation means that the stream has to be empty.
    if (out.isEmpty())
        QCOMPARE(standardOutput, QString());
    else
        QVERIFY2(standardOutput.startsWith(out), qPrintable(standardOutput));
    if (err.isEmpty())
        QCOMPARE(standardError, QString());
    else
        QVERIFY2(standardError.startsWith(err), qPrintable(standardError));
    QVERIFY2(!QFile::exists(configDir(home.path())), "nothing is written");
}

// A demo kit on a stick: the files in a folder of one's choice, and the
// listen address and port for this run only.
void TestOrvikDemo::configDirAndListenOptionsForOneRun()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString kit = home.path() + QStringLiteral("/stick/orvik");
    QVERIFY(QDir().mkpath(kit));
    QFile ini(kit + QStringLiteral("/ovd.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // The address is one reserved for documentation, and both it and the port differ from what the
    // options ask for. Listening on loopback can therefore only come from the command line.
    ini.write("[General]\nListen.IpAddress=192.0.2.1\nListen.Port=1\nLogging=true\n"
              "\n[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
    ini.close();

    QProcess program;
    program.setProcessEnvironment(environment(home.path()));
    // The address is given as a name, so it has to be resolved, and port 0 leaves the choice of
    // port to the system.
    program.start(QStringLiteral(OVD_PROGRAM),
                  { "--config-dir", kit, "--address", "localhost", "--port", "0" });
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    QByteArray standardError;
    // Each read empties the buffer, so the pieces are added up. Waiting for the line break makes
    // sure that the port number is complete.
    QTRY_VERIFY_WITH_TIMEOUT((standardError += program.readAllStandardError()).endsWith('\n'), 30000);
    const QByteArray prefix = "Listening on 127.0.0.1:";
    QVERIFY2(standardError.startsWith(prefix), standardError.constData());
    // toUInt gives 0 for anything that is not a number, so the next check also catches a line of
    // another form.
    const quint16 port = quint16(standardError.mid(prefix.size()).trimmed().toUInt());
    QVERIFY(port != 0);

    const QByteArray expected = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    QCOMPARE(exchange(port).toHex(' '), expected.toHex(' '));

    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(30000), "the program did not end on the signal");
    QCOMPARE(program.exitCode(), 0);

    const QByteArray listening = QStringLiteral("SRV: Start listening on 127.0.0.1:%1").arg(port).toLatin1();
    QVERIFY(readFile(kit + QStringLiteral("/ovd.log")).contains(listening));
    QSettings settings(kit + QStringLiteral("/ovd.ini"), QSettings::IniFormat);
    // The options hold for one run: the file still has its own address and port after the exit, at
    // which the program saves its settings.
    QCOMPARE(settings.value(QStringLiteral("Listen.IpAddress")).toString(), QStringLiteral("192.0.2.1"));
    QCOMPARE(settings.value(QStringLiteral("Listen.Port")).toInt(), 1);
    QVERIFY2(!QFile::exists(configDir(home.path())), "the home folder is not used");
}

void TestOrvikDemo::withoutDisplay_data()
{
    QTest::addColumn<QString>("display"); // DISPLAY, empty: unset
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err"); // the whole standard error; empty: the program runs

    const QString advice = "; run orvikdemo-server for a server without a window, or pass -platform offscreen\n";
    QTest::newRow("no display") << "" << QStringList()
                                << "orvikdemo: no display (DISPLAY/WAYLAND_DISPLAY unset or unreachable)" + advice;
    // Here DISPLAY is set but no server answers, so the message has to name the display instead of
    // calling it unset.
    QTest::newRow("X server that is not there")
        << ":4711" << QStringList() << "orvikdemo: no display (DISPLAY=:4711 cannot be opened)" + advice;
    QTest::newRow("-platform offscreen") << "" << QStringList{"-platform", "offscreen"} << "";
}

// Without a display the program says so in one line instead of aborting,
// unless a platform is asked for.
void TestOrvikDemo::withoutDisplay()
{
    QFETCH(QString, display);
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    QProcessEnvironment environment = TestOrvikDemo::environment(home.path());
    // Cleared first, so that a display of the machine running the tests cannot get in; DISPLAY
    // comes back only in the row that names one.
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OVD_PROGRAM),
                  arguments + QStringList{"--config-dir", home.path(), "--address", "127.0.0.1", "--port", "0"});
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));
    if (!err.isEmpty()) {
        QVERIFY2(program.waitForFinished(30000), "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // The whole text is compared, so a further message from Qt beside the one line would fail
        // the test.
        QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), err);
        // The file is looked for directly in the home folder because --config-dir names that
        // folder.
        QVERIFY2(!QFile::exists(home.path() + QStringLiteral("/ovd.ini")), "nothing is written");
        return;
    }
    QByteArray standardError;
    // With a platform given as an option the program has to get as far as listening. Unlike the
    // exact comparison above, this allows other text on stderr.
    QTRY_VERIFY_WITH_TIMEOUT((standardError += program.readAllStandardError()).contains("Listening on 127.0.0.1:"),
                             30000);
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(30000), "the program did not end on the signal");
    QCOMPARE(program.exitCode(), 0);
}

OVD_TEST_GUILESS_MAIN(TestOrvikDemo)
#include "tst_orvikdemo.moc"

#include "appfixture.h"
#include "testmain.h"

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
};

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
    const quint16 port = freeLoopbackPort();
    const QString tags = QStringLiteral("\n[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
    QVERIFY(writeIni(generalSection(port, true) + tags, home.path()));

    // A runtime directory of its own keeps Qt from warning about a missing one.
    const QString runtimeDir = home.path() + QStringLiteral("/runtime");
    QVERIFY(QDir().mkpath(runtimeDir));
    QVERIFY(QFile::setPermissions(runtimeDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // In the sanitizer build only real findings may reach standard error.
    if (environment.contains(QStringLiteral("LSAN_OPTIONS"))) {
        environment.insert(QStringLiteral("LSAN_OPTIONS"),
                           environment.value(QStringLiteral("LSAN_OPTIONS"))
                               + QStringLiteral(":print_suppressions=0"));
    }

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(OVD_PROGRAM), QStringList());
    QVERIFY2(program.waitForStarted(10000), qPrintable(program.errorString()));

    const QString log = logPath(home.path());
    const QByteArray listening = QStringLiteral("SRV: Start listening on 127.0.0.1:%1").arg(port).toLatin1();
    QTRY_VERIFY2_WITH_TIMEOUT(readFile(log).contains(listening),
                              program.readAllStandardError().constData(), 30000);

    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    scanner.write(barcodeNotification());
    const QByteArray expected = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    QByteArray answer;
    while (answer.size() < expected.size() && scanner.waitForReadyRead(10000))
        answer += scanner.readAll();
    QCOMPARE(answer.toHex(' '), expected.toHex(' '));
    if (scanner.state() != QAbstractSocket::UnconnectedState)
        QVERIFY(scanner.waitForDisconnected(10000));

    QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
    QVERIFY2(program.waitForFinished(30000), "the program did not end on the signal");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());

    const QByteArray logText = readFile(log);
    QVERIFY(logText.contains("EVT: Terminated"));
    QVERIFY2(logText.trimmed().endsWith("SRV: Terminated"), logText.right(200).constData());

    QSettings settings(iniPath(home.path()), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Listen.Port")).toInt(), int(port));
    QCOMPARE(settings.value(QStringLiteral("Logging")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("GUI/MainWindow.Geometry")).toRect(), QRect(100, 100, 800, 600));
    QCOMPARE(settings.value(QStringLiteral("Tags/size")).toInt(), 1);
    QVERIFY(!settings.childGroups().contains(QStringLiteral("Comments")));
}

OVD_TEST_GUILESS_MAIN(TestOrvikDemo)
#include "tst_orvikdemo.moc"

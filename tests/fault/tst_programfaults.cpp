#include "server/connectionlimits.h"
#include "server/idlethreads.h"
#include "support/faultscale.h"
#include "protocol/frame.h"
#include "support/programrun.h"
#include "support/rawpeer.h"
#include "support/testmain.h"

#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString Ini = QStringLiteral("[General]\nLogging=true\n\n"
                                   "[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
const QString TooMany = QStringLiteral("SRV: Too many connections, connection closed");

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(payload.size() + Frame::Overhead, '\0');
    buildFrame(payload.constData(), payload.size(), bytes.data());
    return bytes;
}

// Scanner "SC01" reporting the barcode 123456.
QByteArray notification()
{
    return frame(QByteArray::fromHex("22 00 81 05 00 00 00 00 C2 00 06 31 32 33 34 35 36 "
                                     "01 00 00 04 53 43 30 31"));
}

QByteArray answer()
{
    return frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
}

bool answersScanner(quint16 port)
{
    RawPeer scanner;
    return scanner.connectTo(port) && scanner.send(notification()) && scanner.waitUntilClosed(20000)
        && scanner.received() == answer();
}

// The prlimit command, which sets a child's limits, hard ones included.
QStringList limitedBy(const QString &limit)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        return QStringList();
    return { prlimit, limit, QStringLiteral("--") };
}

} // namespace

// The real program against peers that would take more than it has. Each case
// ends the program with SIGTERM and expects the orderly end.
class TestProgramFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void descriptorsRunOut();
    void threadsRunOut();
    void terminatedWithConnectionsInFlight();
    void logFileCannotOpen();
};

namespace {

// The program's thread count once it has not changed for a second.
int settledThreadCount(const ProgramRun &run)
{
    int count = run.threadCount();
    QElapsedTimer steady;
    steady.start();
    QElapsedTimer limit;
    limit.start();
    while (!steady.hasExpired(1000) && !limit.hasExpired(20000)) {
        QTest::qWait(50);
        const int now = run.threadCount();
        if (now != count) {
            count = now;
            steady.restart();
        }
    }
    return count;
}

} // namespace

void TestProgramFaults::initTestCase()
{
    // The peers of this process need a descriptor each.
    ConnectionLimits::raiseDescriptorLimit();
}

// 256 descriptors and 400 idle peers: the program refuses what it cannot
// hold, keeps serving, and returns to what it held before the peers came.
void TestProgramFaults::descriptorsRunOut()
{
    const QStringList wrapper = limitedBy(QStringLiteral("--nofile=256:256"));
    if (wrapper.isEmpty())
        QSKIP("prlimit is not installed");
    const int count = 400;
    rlimit own {};
    getrlimit(RLIMIT_NOFILE, &own);
    if (own.rlim_cur < rlim_t(count + 100))
        QSKIP("This process cannot open enough descriptors for its peers");

    ProgramRun run;
    QVERIFY(run.start(Ini, wrapper));
    // The history opens its file (and the journal beside it) with the first
    // event and keeps it open: what the program holds is counted after that.
    QVERIFY(answersScanner(run.port()));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.configDir() + QStringLiteral("/events.sqlite-wal")), 20000);
    // The row is written while the answer waits, so the event thread may
    // still be there: the count is taken once it has held for a second, and
    // without the thread that is kept for the next scanner.
    const int threadsBefore = settledThreadCount(run) - run.eventThreadCount();
    const int descriptorsBefore = run.descriptorCount();
    const QString connected = QStringLiteral("EVT: Connected to peer ");
    const int connectedBefore = run.logCount(connected);

    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->connectTo(run.port()), qPrintable(peers.back()->errorString()));
    }
    // Every peer is either served or refused.
    QTRY_COMPARE_WITH_TIMEOUT(run.logCount(TooMany) + run.logCount(connected) - connectedBefore, count, 30000);
    QVERIFY(run.logCount(TooMany) > 0);
    QVERIFY(run.isRunning());
    for (const auto &peer : peers) {
        QVERIFY2(peer->waitUntilClosed(20000), "a peer was left open");
        QCOMPARE(peer->received(), QByteArray());
    }
    peers.clear();

    QVERIFY(answersScanner(run.port()));
    QTRY_COMPARE_WITH_TIMEOUT(run.eventThreadCount(), 0, IdleThreads::IdleLimitMs + 20000);
    QCOMPARE(run.threadCount(), threadsBefore);
    QTRY_VERIFY_WITH_TIMEOUT(run.descriptorCount() <= descriptorsBefore, 20000);
    QCOMPARE(run.terminate(), 0);
    QCOMPARE(run.logMessages().last(), QStringLiteral("SRV: Terminated"));
}

// A process limit of 64 + 10 leaves room for ten connection threads.
void TestProgramFaults::threadsRunOut()
{
    // For any other user the system counts every process of that user
    // against the limit, and the program could not start its own threads.
    if (::getuid() != 0)
        QSKIP("Only root may set a process limit below its own count");
    const QStringList wrapper = limitedBy(QStringLiteral("--nproc=%1").arg(ConnectionLimits::ThreadMargin + 10));
    if (wrapper.isEmpty())
        QSKIP("prlimit is not installed");

    ProgramRun run;
    QVERIFY(run.start(Ini, wrapper));
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 16; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->connectTo(run.port()), qPrintable(peers.back()->errorString()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(run.logCount(TooMany), 6, 30000);
    QCOMPARE(run.logCount(QStringLiteral("EVT: Connected to peer ")), 10);
    for (const auto &peer : peers)
        QVERIFY2(peer->waitUntilClosed(20000), "a peer was left open");
    peers.clear();
    QVERIFY(answersScanner(run.port()));
    QCOMPARE(run.terminate(), 0);
}

// SIGTERM while a few hundred scanners wait for their answers: each gets it,
// the log ends with the listener, and the settings are written.
void TestProgramFaults::terminatedWithConnectionsInFlight()
{
    const int count = scaled(300, 100);
    ProgramRun run;
    QVERIFY(run.start(Ini));

    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->connectTo(run.port()), qPrintable(peers.back()->errorString()));
        QVERIFY(peers.back()->send(notification()));
    }
    // Received, so each is in its pause or answering.
    QTRY_COMPARE_WITH_TIMEOUT(run.logCount(QStringLiteral("EVT: << ")), count, 30000);
    QCOMPARE(run.terminate(), 0);

    for (const auto &peer : peers) {
        QVERIFY2(peer->waitUntilClosed(20000), "a peer was left open");
        QCOMPARE(peer->received().toHex(' '), answer().toHex(' '));
    }
    const QStringList messages = run.logMessages();
    QCOMPARE(run.logCount(QStringLiteral("EVT: >> ")), count);
    QCOMPARE(messages.last(), QStringLiteral("SRV: Terminated"));
    QSettings settings(run.configDir() + QStringLiteral("/ovd.ini"), QSettings::IniFormat);
    QVERIFY(settings.contains(QStringLiteral("GUI/MainWindow.Geometry")));
    QCOMPARE(settings.value(QStringLiteral("Logging")).toBool(), true);
}

// A directory where the log file should be: the program says so once and
// goes on serving.
void TestProgramFaults::logFileCannotOpen()
{
    ProgramRun run;
    QVERIFY(QDir().mkpath(run.configDir() + QStringLiteral("/ovd.log")));
    QVERIFY(run.start(Ini));
    for (int i = 0; i < 3; ++i)
        QVERIFY(answersScanner(run.port()));
    QCOMPARE(run.terminate(), 0);

    const QByteArray standardError = run.standardError();
    QList<QByteArray> lines = standardError.trimmed().split('\n');
    QVERIFY2(lines.removeOne(QByteArray("Listening on 127.0.0.1:") + QByteArray::number(run.port())),
             standardError.constData());
    QCOMPARE(lines.size(), 1);
    const QByteArray complaint = "Cannot open the log file "
        + QDir::toNativeSeparators(run.configDir() + QStringLiteral("/ovd.log")).toLocal8Bit() + ": ";
    QVERIFY2(lines.first().startsWith(complaint), lines.first().constData());
}

OVD_TEST_GUILESS_MAIN(TestProgramFaults)
#include "tst_programfaults.moc"

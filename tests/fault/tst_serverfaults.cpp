#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "support/faultscale.h"
#include "support/listenerfixture.h"
#include "support/messagecatcher.h"
#include "support/rawpeer.h"
#include "support/scannerclient.h"
#include "support/scannerframes.h"
#include "support/serverprobes.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

const QString TooMany = QStringLiteral("SRV: Too many connections, connection closed");
const QString Timeout = QStringLiteral("EVT: Receive timeout");
const QString Connected = QStringLiteral("EVT: Connected to peer ");
// Kept threads end this long after their last connection, and the counts of
// a case return to where they were; the programs keep theirs for longer.
constexpr int IdleLimitMs = 3000;

// 27 bytes: a barcode "1234" from scanner "S1". The fixture answers it with a green LED.
QByteArray notification()
{
    return eventNotification("S1", 0xC2, 0x00, "1234", 0x01);
}

QByteArray answer()
{
    return scannerFrame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
}

int countStarting(const QStringList &messages, const QString &prefix)
{
    int count = 0;
    for (const QString &message : messages)
        count += message.startsWith(prefix) ? 1 : 0;
    return count;
}

// Puts the soft descriptor limit back when it goes out of scope.
class DescriptorLimitGuard
{
public:
    DescriptorLimitGuard() { getrlimit(RLIMIT_NOFILE, &saved); }
    ~DescriptorLimitGuard() { restore(); }
    void restore() { setrlimit(RLIMIT_NOFILE, &saved); }

    // No descriptor can be had from here on: the lowest free one is the limit.
    bool exhaust()
    {
        const int lowestFree = ::dup(0);
        if (lowestFree < 0)
            return false;
        ::close(lowestFree);
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(lowestFree);
        return setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }

private:
    Q_DISABLE_COPY(DescriptorLimitGuard)
    rlimit saved {};
};

} // namespace

// Peers that misbehave, in numbers, against a listener in this process. Every
// case ends with the server answering a well-behaved scanner and, where the
// counts can be read, holding the descriptors and threads it started with.
class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void peerLeavesBeforeAnswer_data();
    void peerLeavesBeforeAnswer();
    void frameInPieces_data();
    void frameInPieces();
    void idleFlood();
    void resetsMidFrame();
    void garbage();
    void acceptWithoutDescriptors();
    void failuresAmongGoodOnKeptThreads();

private:
    bool answersScanner();
    void verifyCountsReturn();

    std::unique_ptr<MessageCatcher> catcher;
    std::unique_ptr<ListenerFixture> fixture;
    int descriptorsBefore = -1;
    int threadsBefore = -1;
};

void TestServerFaults::initTestCase()
{
    catcher = std::make_unique<MessageCatcher>();
}

void TestServerFaults::cleanupTestCase()
{
    catcher.reset();
}

void TestServerFaults::init()
{
    fixture = std::make_unique<ListenerFixture>();
    fixture->idleLimitMs = IdleLimitMs;
    fixture->tags.insert(QStringLiteral("1234"), QStringLiteral("Ok_LED-Green,0,10"));
    QVERIFY(fixture->start());
    descriptorsBefore = openDescriptorCount();
    threadsBefore = processThreadCount();
}

void TestServerFaults::cleanup()
{
    fixture.reset();
    const QStringList messages = catcher->takeMessages();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

bool TestServerFaults::answersScanner()
{
    ScannerClient scanner;
    if (!scanner.connectTo(fixture->port()) || !scanner.send(notification()))
        return false;
    return scanner.waitUntilClosed(20000) && scanner.received() == answer();
}

// The exchanges that the queued events stand for, each of them a failure;
// -1 as soon as one is not. A flood from the one loopback address comes
// summarised, so the events are far fewer than the exchanges.
int failedExchanges(ListenerFixture &fixture)
{
    int sum = 0;
    for (const ScannerEvent &event : fixture.takenEvents()) {
        if (isGoodResult(event.result))
            return -1;
        sum += event.exchanges;
    }
    return sum;
}

// Called once every peer of the case is closed.
void TestServerFaults::verifyCountsReturn()
{
    if (descriptorsBefore < 0 || threadsBefore < 0)
        return;
    // Kept threads end after the idle limit; a thread leaves the task list
    // just after it is joined.
    QTRY_COMPARE_WITH_TIMEOUT(processThreadCount(), threadsBefore, IdleLimitMs + 20000);
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptorCount() <= descriptorsBefore, 20000);
}

void TestServerFaults::peerLeavesBeforeAnswer_data()
{
    QTest::addColumn<QString>("after"); // what the peer does once its frame is received
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QString>("sendLine");

    QTest::newRow("half-closes") << "half-close" << answer() << "EVT: >> ";
    QTest::newRow("resets during the pause") << "reset" << QByteArray()
                                             << "EVT: Write error, answer not sent: ";
    QTest::newRow("sends more during the pause") << "more" << answer() << "EVT: >> ";
}

// The log tells what became of the answer; a peer that only stopped
// sending, or sent too much, still gets it and an orderly end.
void TestServerFaults::peerLeavesBeforeAnswer()
{
    QFETCH(QString, after);
    QFETCH(QByteArray, received);
    QFETCH(QString, sendLine);

    RawPeer peer;
    QVERIFY2(peer.connectTo(fixture->port()), qPrintable(peer.errorString()));
    QVERIFY2(peer.send(notification()), qPrintable(peer.errorString()));
    if (after == QLatin1String("half-close")) {
        // At once, as such a scanner does: the end may come with the frame.
        peer.halfClose();
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), QStringLiteral("EVT: << ")), 1, 10000);
        if (after == QLatin1String("reset"))
            peer.reset();
        else
            QVERIFY(peer.send("more"));
    }
    if (after != QLatin1String("reset")) {
        QVERIFY2(peer.waitUntilClosed(20000), "the server did not close the connection");
        QCOMPARE(peer.received().toHex(' '), received.toHex(' '));
        QVERIFY2(!peer.endedByReset(), "the connection ended with a reset");
    }

    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), QStringLiteral("EVT: Terminated")), 1, 20000);
    const QStringList messages = fixture->logMessages();
    QCOMPARE(countStarting(messages, sendLine), 1);
    QCOMPARE(countStarting(messages, QStringLiteral("EVT: >> ")), received.isEmpty() ? 0 : 1);
    peer.close();
    QVERIFY(answersScanner());
    verifyCountsReturn();
}

void TestServerFaults::frameInPieces_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("answered");

    QTest::newRow("27 one-byte segments 5 ms apart") << 1 << 5 << true;
    QTest::newRow("9 pieces 150 ms apart") << 3 << 150 << true;
    QTest::newRow("header only, then silence") << 3 << 60000 << false;
    QTest::newRow("3 pieces 1.5 s apart") << 9 << 1500 << false;
}

// The budget is time: any number of pieces within about 2 s is answered, and
// a peer slower than that is dropped.
void TestServerFaults::frameInPieces()
{
    QFETCH(int, pieceSize);
    QFETCH(int, gapMs);
    QFETCH(bool, answered);

    const QByteArray frame = notification();
    QCOMPARE(frame.size(), 27);
    RawPeer peer;
    QVERIFY2(peer.connectTo(fixture->port()), qPrintable(peer.errorString()));
    QElapsedTimer sinceLast;
    for (int at = 0; at < frame.size(); at += pieceSize) {
        if (at > 0) {
            // Pacing the peer, not measuring the server: a closed connection ends it.
            if (peer.waitUntilClosed(int(qMax<qint64>(0, gapMs - sinceLast.elapsed()))))
                break;
        }
        sinceLast.start();
        if (!peer.send(frame.mid(at, pieceSize)))
            break;
    }
    QVERIFY2(peer.waitUntilClosed(20000), "the server did not close the connection");
    QCOMPARE(peer.received().toHex(' '), answered ? answer().toHex(' ') : QByteArray());

    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), QStringLiteral("EVT: Terminated")), 1, 20000);
    QCOMPARE(countStarting(fixture->logMessages(), Timeout), answered ? 0 : 1);
    peer.close();
    verifyCountsReturn();
}

// Connections that never send: each costs one descriptor on the server's
// side and one thread, and each ends with the receive budget.
void TestServerFaults::idleFlood()
{
    const int count = scaled(200, 60);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->connectTo(fixture->port()), qPrintable(peers.back()->errorString()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), Connected), count, 20000);
    if (descriptorsBefore >= 0) {
        // Both ends live in this process: the peer's socket and the server's.
        const int held = openDescriptorCount() - descriptorsBefore;
        QVERIFY2(held <= 2 * count + 8,
                 qPrintable(QStringLiteral("%1 descriptors for %2 connections").arg(held).arg(count)));
        QVERIFY(processThreadCount() - threadsBefore <= count + 8);
    }

    for (const auto &peer : peers) {
        QVERIFY2(peer->waitUntilClosed(20000), "the server did not close an idle connection");
        QCOMPARE(peer->received(), QByteArray());
    }
    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), QStringLiteral("EVT: Terminated")), count, 20000);
    QCOMPARE(countStarting(fixture->logMessages(), Timeout), count);
    QTRY_COMPARE_WITH_TIMEOUT(failedExchanges(*fixture), count, 10000);
    QVERIFY(fixture->takenEvents().size() < count / 2);
    peers.clear();
    QVERIFY(answersScanner());
    verifyCountsReturn();
}

// Half a frame, then a reset: the server ends each connection without waiting
// out the budget, answers nobody, counts each as failed, and goes on serving.
void TestServerFaults::resetsMidFrame()
{
    const int count = scaled(100, 40);
    const QByteArray half = notification().left(13);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->connectTo(fixture->port()), qPrintable(peers.back()->errorString()));
        QVERIFY(peers.back()->send(half));
    }
    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), Connected), count, 20000);
    for (const auto &peer : peers)
        peer->reset();

    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), QStringLiteral("EVT: Terminated")), count, 20000);
    QCOMPARE(countStarting(fixture->logMessages(), QStringLiteral("EVT: >> ")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(failedExchanges(*fixture), count, 10000);
    QVERIFY(fixture->takenEvents().size() < count / 2);
    peers.clear();
    QVERIFY(answersScanner());
    verifyCountsReturn();
}

// Bytes that are no notification, many peers at once: none is answered, each
// is a failed exchange, and the server stays whole.
void TestServerFaults::garbage()
{
    const QByteArray frame = notification();
    QByteArray noise(9000, Qt::Uninitialized);
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 131 + 7) & 0xFF);
    QByteArray badCrc = frame;
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    const QByteArrayList kinds {
        noise.left(64),                                    // wrong start byte
        noise,                                             // more than a frame
        QByteArray::fromHex("02 1F A1 FF 00 00"),          // length 8097
        QByteArray::fromHex("02 00 05 FF FF 61"),          // length 5
        badCrc,
        scannerFrame(QByteArray::fromHex("22 00 81")),     // truncated notification
        QByteArray(3, '\0'),
    };
    const int copies = scaled(10, 4);
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int copy = 0; copy < copies; ++copy) {
        for (const QByteArray &bytes : kinds) {
            peers.push_back(std::make_unique<RawPeer>());
            QVERIFY2(peers.back()->connectTo(fixture->port()), qPrintable(peers.back()->errorString()));
            peers.back()->send(bytes);
        }
    }
    for (const auto &peer : peers) {
        QVERIFY2(peer->waitUntilClosed(20000), "the server did not close a connection");
        QCOMPARE(peer->received(), QByteArray());
    }
    const int count = int(peers.size());
    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), QStringLiteral("EVT: Terminated")), count, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(failedExchanges(*fixture), count, 10000);
    peers.clear();
    QVERIFY(answersScanner());
    verifyCountsReturn();
}

// With no descriptor left, accept() fails: the waiting peers are closed and
// logged rather than left in the queue with the listener failing on them
// again and again, and serving resumes once descriptors are free.
void TestServerFaults::acceptWithoutDescriptors()
{
    constexpr int count = 5;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->create(), qPrintable(peers.back()->errorString()));
    }
    DescriptorLimitGuard limit;
    QVERIFY(limit.exhaust());
    for (const auto &peer : peers)
        QVERIFY2(peer->connectTo(fixture->port()), qPrintable(peer->errorString()));
    for (const auto &peer : peers)
        QVERIFY2(peer->waitUntilClosed(20000), "a peer was left waiting");
    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages(), TooMany), count, 20000);
    limit.restore();

    QCOMPARE(countStarting(fixture->logMessages(), Connected), 0);
    peers.clear();
    QVERIFY(answersScanner());
    verifyCountsReturn();
}

// A burst of failures among good scanners, all on threads kept from the burst
// before: every good scanner gets its answer and its own event, every failure
// ends its own connection and no other.
void TestServerFaults::failuresAmongGoodOnKeptThreads()
{
    const int count = scaled(64, 24); // four kinds, in turn
    const OvdServer *server = fixture->listener()->server();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < count; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        QVERIFY2(peers.back()->connectTo(fixture->port()), qPrintable(peers.back()->errorString()));
    }
    for (const auto &peer : peers)
        QVERIFY(peer->send(notification()));
    for (const auto &peer : peers)
        QVERIFY2(peer->waitUntilClosed(20000) && peer->received() == answer(), "a warm-up scanner was not answered");
    peers.clear();
    QTRY_COMPARE_WITH_TIMEOUT(server->idleThreadCount(), count, 20000);
    const int keptThreads = processThreadCount();
    const int logAt = int(fixture->logMessages().size());

    const QByteArray frame = notification();
    QByteArray badCrc = frame;
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    enum Kind { Good, HalfThenSilence, HalfThenReset, BadCrc };
    QStringList expectedScanners;
    for (int i = 0; i < count; ++i) {
        const Kind kind = Kind(i % 4);
        const QByteArray scanner = "G" + QByteArray::number(i);
        peers.push_back(std::make_unique<RawPeer>());
        RawPeer &peer = *peers.back();
        QVERIFY2(peer.connectTo(fixture->port()), qPrintable(peer.errorString()));
        if (kind == Good) {
            expectedScanners.append(QString::fromLatin1(scanner));
            QVERIFY(peer.send(eventNotification(scanner, 0xC2, 0x00, "1234", 0x01)));
        } else {
            QVERIFY(peer.send(kind == BadCrc ? badCrc : frame.left(13)));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages().mid(logAt), Connected), count, 20000);
    if (keptThreads >= 0)
        QCOMPARE(processThreadCount(), keptThreads); // no thread was started for the burst
    for (int i = 0; i < count; ++i) {
        RawPeer &peer = *peers[i];
        if (Kind(i % 4) == HalfThenReset) {
            peer.reset();
            continue;
        }
        QVERIFY2(peer.waitUntilClosed(20000), "the server did not close a connection");
        QCOMPARE(peer.received().toHex(' '), Kind(i % 4) == Good ? answer().toHex(' ') : QByteArray());
    }

    QTRY_COMPARE_WITH_TIMEOUT(countStarting(fixture->logMessages().mid(logAt), QStringLiteral("EVT: Terminated")),
                              count, 20000);
    const QStringList log = fixture->logMessages().mid(logAt);
    QCOMPARE(countStarting(log, QStringLiteral("EVT: >> ")), count / 4);
    QCOMPARE(countStarting(log, Timeout), count / 2);
    QCOMPARE(countStarting(log, QStringLiteral("EVT: Receive CRC error")), count / 4);
    const auto failed = [this, count] {
        int sum = 0;
        for (const ScannerEvent &event : fixture->takenEvents().mid(count))
            sum += isGoodResult(event.result) ? 0 : event.exchanges;
        return sum;
    };
    QTRY_COMPARE_WITH_TIMEOUT(failed(), count - count / 4, 10000);
    QStringList scanners;
    for (const ScannerEvent &event : fixture->takenEvents().mid(count)) {
        if (!isGoodResult(event.result))
            continue;
        QVERIFY(event.answerSent);
        QCOMPARE(event.uid, QStringLiteral("1234"));
        scanners.append(event.scannerId);
    }
    scanners.sort();
    expectedScanners.sort();
    QCOMPARE(scanners, expectedScanners);
    peers.clear();
    QVERIFY(answersScanner());
    verifyCountsReturn();
}

OVD_TEST_GUILESS_MAIN(TestServerFaults)
#include "tst_serverfaults.moc"

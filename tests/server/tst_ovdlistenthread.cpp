/*
 * Runs a listener thread against real loopback connections and compares its log lines, its queued
 * events and the bytes a peer gets back, from the start of listening to the end of the thread.
 * Except for the port-in-use case, each case sets up a ListenerFixture, starts it and reads the
 * results through it, with ScannerClients as peers where connections are needed. The server works
 * on other threads, so while it runs a case polls with a timeout before it compares. Once stop()
 * has returned, the log is taken as complete and compared directly. One MessageCatcher spans all
 * cases, and cleanup() fails any case that left a message in it.
 */
#include "protocol/framereceiver.h"
#include "support/listenerfixture.h"
#include "support/queuelines.h"
#include "support/messagecatcher.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "support/scannerclient.h"
#include "support/scannerframes.h"
#include "support/serverprobes.h"
#include "support/testmain.h"

#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <vector>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#endif

class TestOvdListenThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void startsAndStops();
    void raisesBacklog();
    void stopEndsWaitingThreadsInOrder();
    void stopDuringPauseStillAnswers();
    void listenFailsOnPortInUse_data();
    void listenFailsOnPortInUse();
    void allowFrom_data();
    void allowFrom();

private:
    // Created before the first case and released after the last. Qt Test calls cleanup() after
    // every data row as well, so a stray message is charged to the row that caused it.
    std::unique_ptr<MessageCatcher> catcher;
};

void TestOvdListenThread::initTestCase()
{
    catcher = std::make_unique<MessageCatcher>();
}

void TestOvdListenThread::cleanupTestCase()
{
    catcher.reset();
}

void TestOvdListenThread::cleanup()
{
    const QStringList messages = catcher->takeMessages();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void TestOvdListenThread::startsAndStops()
{
    ListenerFixture fixture;
    QVERIFY(fixture.start());
    QCOMPARE(fixture.listener()->outcome().state(), ListenOutcome::Listening);
    fixture.stop();
    // The whole list is compared, so an extra line fails the case just as a missing one does. No
    // polling is needed, because stop() returns only after the last line is in the log.
    QCOMPARE(fixture.logMessages(),
             (QStringList{ QStringLiteral("SRV: Start listening on 127.0.0.1:%1").arg(fixture.port()),
                           QStringLiteral("SRV: Terminated") }));
}

void TestOvdListenThread::raisesBacklog()
{
    ListenerFixture fixture(false);
    QVERIFY(fixture.start());
    const int backlog = listenBacklog(fixture.port());
    // A negative result means that the value cannot be read on this system, which skips the case
    // instead of failing it.
    if (backlog < 0)
        QSKIP("The accept-queue limit of a listening socket cannot be read here");
    // Qt listens with 50; the kernel caps the raised value at its own limit.
    QVERIFY2(backlog > 50, qPrintable(QString::number(backlog)));
#if defined(Q_OS_LINUX)
    // The kernel uses the smaller of the requested backlog and this limit: with SOMAXCONN at 4096
    // and 128 in the file, 128 is expected. If the file cannot be opened, only the check against
    // 50 above applies.
    QFile limit(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (limit.open(QIODevice::ReadOnly))
        QCOMPARE(backlog, qMin(SOMAXCONN, limit.readAll().trimmed().toInt()));
#endif
}

void TestOvdListenThread::stopEndsWaitingThreadsInOrder()
{
    constexpr int scannerCount = 4;
    // Both counts are taken before the first fixture exists, so whatever a fixture or scanner
    // leaves behind shows up as growth at the end. A negative count means that it could not be
    // read.
    const int descriptorsBefore = openDescriptorCount();
    const int threadsBefore = processThreadCount();
    // The loop has no end condition of its own: a complete pass leaves through the break, a failed
    // check returns from the function. A repeated attempt first destroys its scanners and its
    // fixture, so the next one starts with an empty log and a new listener. The third attempt goes
    // on however long the connecting took.
    for (int attempt = 1;; ++attempt) {
        ListenerFixture fixture;
        QVERIFY(fixture.start());

        // One at a time, so that the order of acceptance is the order here.
        std::vector<std::unique_ptr<ScannerClient>> scanners;
        QStringList expectedLog{ QStringLiteral("SRV: Start listening on 127.0.0.1:%1").arg(fixture.port()) };
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        for (int i = 0; i < scannerCount; ++i) {
            scanners.push_back(std::make_unique<ScannerClient>());
            QVERIFY2(scanners.back()->connectTo(fixture.port()),
                     qPrintable(scanners.back()->errorString()));
            // The local port tells this scanner's line from those of the others. Waiting for it
            // before the next scanner connects makes the order of the log lines predictable.
            const QString connected =
                QStringLiteral("EVT: Connected to peer 127.0.0.1:%1").arg(scanners.back()->localPort());
            QVERIFY(QTest::qWaitFor([&] { return fixture.logMessages().contains(connected); }, 10000));
            expectedLog.append(connected);
        }
        // The case needs every thread still waiting for its frame; a machine
        // too busy to connect four scanners well inside the receive budget
        // gets another try rather than a false failure.
        if (sinceFirst.elapsed() > FrameReceiver::ReceiveBudgetMs / 2 && attempt < 3)
            continue;

        fixture.stop();

        // Stopped one after another: each ends before the next is asked.
        for (int i = 0; i < scannerCount; ++i) {
            // With four scanners the expected log has 14 lines: one start, four connections, four
            // pairs of canceled and terminated, and the listener's own end. Threads stopped
            // together could mix their lines and break up the pairs.
            expectedLog.append(QStringLiteral("EVT: Receive response canceled"));
            expectedLog.append(QStringLiteral("EVT: Terminated"));
        }
        expectedLog.append(QStringLiteral("SRV: Terminated"));
        QCOMPARE(fixture.logMessages(), expectedLog);
        // Each cut-off exchange counts, in the summary of the one peer too.
        int exchanges = 0;
        // Exchanges of one peer address may be folded into a single event, so the number of events
        // is left open and their exchange counts are added up. One event of 1 and another of 3
        // would pass as well as four events of 1.
        for (const ScannerEvent &event : fixture.takenEvents()) {
            QCOMPARE(event.result, EventResult::Timeout);
            QCOMPARE(event.detail, QStringLiteral("receive canceled by the stop after no byte"));
            exchanges += event.exchanges;
        }
        QCOMPARE(exchanges, scannerCount);
        for (const auto &scanner : scanners) {
            // A canceled receive sends no answer: the scanner sees the connection close without
            // having received a byte.
            QVERIFY(scanner->waitUntilClosed(5000));
            QCOMPARE(scanner->received(), QByteArray());
        }
        break;
    }
    // The skip comes after the log and event checks, so these still run on a system that cannot
    // count threads or descriptors.
    if (threadsBefore < 0 || descriptorsBefore < 0)
        QSKIP("No /proc/self to count threads and descriptors");
    // A thread leaves the task list just after QThread::wait() has returned.
    QTRY_COMPARE_WITH_TIMEOUT(processThreadCount(), threadsBefore, 5000);
    // Fewer descriptors than before are accepted, since only growth would mean that a connection
    // or listener was left open.
    QTRY_VERIFY_WITH_TIMEOUT(openDescriptorCount() <= descriptorsBefore, 5000);
}

// A stop lets the answer in its pause go out, and ends the idle threads at
// once instead of after their idle limit.
void TestOvdListenThread::stopDuringPauseStillAnswers()
{
    const int threadsBefore = processThreadCount();
    ListenerFixture fixture;
    fixture.tags.insert(QStringLiteral("1234"), QStringLiteral("Ok_LED-Green,0,10"));
    QVERIFY(fixture.start());
    const QByteArray notification = eventNotification("SC01", 0xC2, 0x00, "1234", 0x01);
    const QByteArray answer = scannerFrame(QByteArray::fromHex("72 01 01 21 01 00 0A"));

    // Two at once leave two threads, one of which waits idle through the stop.
    {
        // Both connections are open before either one sends, so the first thread is still busy
        // when the second peer arrives and cannot be reused for it. The block closes both clients
        // before the idle threads are counted.
        ScannerClient first;
        ScannerClient second;
        QVERIFY2(first.connectTo(fixture.port()), qPrintable(first.errorString()));
        QVERIFY2(second.connectTo(fixture.port()), qPrintable(second.errorString()));
        QVERIFY(first.send(notification));
        QVERIFY(second.send(notification));
        QVERIFY(first.waitUntilClosed(15000) && second.waitUntilClosed(15000));
        QCOMPARE(second.received().toHex(' '), answer.toHex(' '));
    }
    // Borrowed from the fixture and used only up to the stop.
    const OvdServer *server = fixture.listener()->server();
    QTRY_COMPARE_WITH_TIMEOUT(server->idleThreadCount(), 2, 10000);
    QCOMPARE(fixture.eventLines().size(), 2);

    ScannerClient scanner;
    QVERIFY2(scanner.connectTo(fixture.port()), qPrintable(scanner.errorString()));
    QVERIFY(scanner.send(notification));
    // True once the newest log line is the received frame. Any later line, such as the answer
    // being sent, would make it false, so the stop below falls between receiving and answering.
    const auto received = [&fixture] {
        const QStringList messages = fixture.logMessages();
        return !messages.isEmpty() && messages.last().startsWith(QLatin1String("EVT: << "));
    };
    QVERIFY(QTest::qWaitFor(received, 10000));
    QCOMPARE(fixture.events.count(), 0); // still in the pause
    // One of the two idle threads has taken the new connection, which leaves 2 - 1 = 1 waiting.
    QCOMPARE(server->idleThreadCount(), 1);
    QElapsedTimer stopping;
    stopping.start();
    fixture.stop();
    // A stop that sat out the idle thread's wait would take at least the idle limit, so a shorter
    // time shows that the thread was woken.
    QVERIFY2(stopping.elapsed() < IdleThreads::IdleLimitMs,
             qPrintable(QStringLiteral("the stop took %1 ms").arg(stopping.elapsed())));

    // The first two lines belong to the exchanges of the block above. The third shows that the
    // interrupted exchange still ended as a normal one.
    QCOMPARE(fixture.eventLines().mid(2), QStringList{ QStringLiteral("SC01_Barcode_1234_Trigger _Ok") });
    QVERIFY(scanner.waitUntilClosed(5000));
    QCOMPARE(scanner.received().toHex(' '), answer.toHex(' '));
    const QStringList messages = fixture.logMessages();
    // Guards the index of the third line from the end, which would be out of range in a shorter
    // list.
    QVERIFY(messages.size() >= 3);
    QVERIFY2(messages.at(messages.size() - 3).startsWith(QLatin1String("EVT: >> ")), qPrintable(messages.join('\n')));
    QCOMPARE(messages.at(messages.size() - 2), QStringLiteral("EVT: Terminated"));
    QCOMPARE(messages.last(), QStringLiteral("SRV: Terminated"));
    if (threadsBefore >= 0)
        QTRY_COMPARE_WITH_TIMEOUT(processThreadCount(), threadsBefore, 5000);
}

void TestOvdListenThread::listenFailsOnPortInUse_data()
{
    QTest::addColumn<bool>("logging");
    QTest::newRow("logging on") << true;
    QTest::newRow("logging off") << false;
}

// Listening must fail in the same way with and without a log: the outcome carries the error text
// in both rows, and the log line appears only if a queue was set.
void TestOvdListenThread::listenFailsOnPortInUse()
{
    QFETCH(bool, logging);

    // Port 0 lets the system pick a free port. The holder keeps it for the whole case, so the
    // listener is certain to find it taken.
    QTcpServer holder;
    QVERIFY2(holder.listen(QHostAddress::LocalHost, 0), qPrintable(holder.errorString()));

    // The listener is given plain pointers to these, so they are declared before it and outlive
    // it, even when a failed check returns early.
    TagActionTable tags;
    EventQueue events;
    StringQueue log;
    auto listener = std::make_unique<OvdListenThread>(QStringLiteral("127.0.0.1"), holder.serverPort(),
                                                      &tags, &events);
    if (logging) {
        // The thread and its server each have their own log setting. Both are set before start(),
        // while no other thread uses them.
        listener->setLogQueue(&log);
        listener->server()->setLogQueue(&log);
    }
    listener->start(QThread::InheritPriority);

    // A reference, so each poll sees the current state. The error text is read only after the
    // state has become Failed.
    const ListenOutcome &outcome = listener->outcome();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.state(), ListenOutcome::Failed, 10000);
    const QString error = outcome.errorText();
    QVERIFY(!error.isEmpty());
    // It ends by itself: no stop request is needed, so deleting it does not wait.
    QTRY_VERIFY_WITH_TIMEOUT(listener->isFinished(), 10000);
    listener.reset();

    const QStringList messages = drainMessages(log);
    if (logging)
        QCOMPARE(messages, QStringList{ QStringLiteral("SRV: Listen error '%1'").arg(error) });
    else
        QCOMPARE(messages, QStringList());
    QCOMPARE(events.count(), 0);
}

void TestOvdListenThread::allowFrom_data()
{
    QTest::addColumn<QString>("allowFrom");
    QTest::addColumn<bool>("answered");

    // The scanner connects over IPv4, so the IPv6 loopback in this list does not let it in.
    QTest::newRow("range without loopback") << "10.0.0.0/8, ::1" << false;
    QTest::newRow("loopback range listed") << "10.0.0.0/8 127.0.0.0/8" << true;
    QTest::newRow("loopback address listed") << "127.0.0.1" << true;
}

void TestOvdListenThread::allowFrom()
{
    QFETCH(QString, allowFrom);
    QFETCH(bool, answered);

    ListenerFixture fixture;
    fixture.allowList = PeerAllowList(QStringList{ allowFrom });
    fixture.tags.insert(QStringLiteral("1234"), QStringLiteral("Ok_LED-Green,0,10"));
    QVERIFY(fixture.start());

    ScannerClient scanner;
    QVERIFY2(scanner.connectTo(fixture.port()), qPrintable(scanner.errorString()));
    // Read while the connection is up, to be matched with the port in the refusal event after the
    // close.
    const quint16 scannerPort = scanner.localPort();
    // A refused peer may see the close before its bytes leave.
    scanner.send(eventNotification("SC01", 0xC2, 0x00, "1234", 0x01));
    QVERIFY2(scanner.waitUntilClosed(15000), "the server did not close the connection");

    const QString refusal = QStringLiteral("SRV: Peer 127.0.0.1 not allowed, connection closed");
    if (answered) {
        // The tag and the notification are those of stopDuringPauseStillAnswers(), so this is the
        // length of the complete answer frame: its seven payload bytes and what the framing adds.
        QCOMPARE(scanner.received().size(), 13);
        QTRY_COMPARE_WITH_TIMEOUT(fixture.eventLines().size(), 1, 5000);
        QVERIFY(!fixture.logMessages().contains(refusal));
    } else {
        QCOMPARE(scanner.received().toHex(' '), QByteArray());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.logMessages().contains(refusal), 5000);
        // Closed before any event thread ran: no thread logged a connection.
        for (const QString &message : fixture.logMessages())
            QVERIFY2(!message.startsWith(QLatin1String("EVT:")), qPrintable(message));
        // The listener passes failures on at its next reap, after the log line.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.takenEvents().size(), 1, 5000);
        const QList<ScannerEvent> events = fixture.takenEvents();
        QCOMPARE(events.first().result, EventResult::Refused);
        QCOMPARE(events.first().peerPort, scannerPort);
        QCOMPARE(events.first().detail, QStringLiteral("not in Listen.AllowFrom, connection closed"));
    }
}

OVD_TEST_GUILESS_MAIN(TestOvdListenThread)
#include "tst_ovdlistenthread.moc"

/*
 * Raises real signals in the test process itself and counts the received() emissions that
 * SignalWatcher makes of them. Each test keeps its watcher on the stack, so scope decides when
 * handlers are installed and put back. Signal dispositions belong to the whole process, so a
 * changed one has to be restored before the next test.
 */
#include "runtime/signalwatcher.h"
#include "support/testmain.h"

#include <QSignalSpy>

#include <csignal>

class TestSignalWatcher : public QObject
{
    Q_OBJECT

private slots:
    void deliversThroughEventLoop_data();
    void deliversThroughEventLoop();
    void restoresPreviousHandlers();
    void oneInstanceAtATime();
};

void TestSignalWatcher::deliversThroughEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestSignalWatcher::deliversThroughEventLoop()
{
    QFETCH(int, signalNumber);

    SignalWatcher watcher;
    QVERIFY(watcher.isActive());
    QSignalSpy spy(&watcher, &SignalWatcher::received);

    // Two before the event loop runs: both wait in the pipe.
    QCOMPARE(::raise(signalNumber), 0);
    QCOMPARE(::raise(signalNumber), 0);
    QCOMPARE(spy.count(), 0);

    // raise() returns only after the handler has run, so the zero above shows that the handler
    // itself emits nothing; both emissions come while this line runs the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 10000);
    QCOMPARE(spy.at(0).at(0).toInt(), signalNumber);
    QCOMPARE(spy.at(1).at(0).toInt(), signalNumber);
}

void TestSignalWatcher::restoresPreviousHandlers()
{
    // Ignoring SIGHUP beforehand gives a disposition that differs from the default, so a watcher
    // that merely reset to SIG_DFL would fail the check after the block.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction saved = {};
    QCOMPARE(::sigaction(SIGHUP, &ignore, &saved), 0);

    {
        SignalWatcher watcher;
        struct sigaction current = {};
        ::sigaction(SIGHUP, nullptr, &current);
        QVERIFY(current.sa_handler != SIG_IGN);
    }
    struct sigaction after = {};
    ::sigaction(SIGHUP, nullptr, &after);
    QVERIFY(after.sa_handler == SIG_IGN);
    // Ignored again, so this must not end the test.
    QCOMPARE(::raise(SIGHUP), 0);

    ::sigaction(SIGHUP, &saved, nullptr);
}

void TestSignalWatcher::oneInstanceAtATime()
{
    SignalWatcher first;
    QVERIFY(first.isActive());
    {
        SignalWatcher second;
        QVERIFY(!second.isActive());
    }
    // The second one's destruction left the first one's pipe alone.
    QSignalSpy spy(&first, &SignalWatcher::received);
    // Had the second instance taken the handlers down, SIGTERM's default action would end the
    // process here.
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 10000);
}

OVD_TEST_GUILESS_MAIN(TestSignalWatcher)
#include "tst_signalwatcher.moc"

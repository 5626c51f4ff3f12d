/*
 * Checks how OvdServer looks after the connection threads it is given: which ones a reap removes,
 * in what order the rest are stopped, and what becomes of a connection when descriptors run short.
 * StandInThread takes the place of a real connection and writes the start and end of its stopping
 * to a shared StringQueue, from which the cases read the order. The cases keep a QPointer to each
 * thread, which turns null when the server deletes it. The threads write to the queue until they
 * end, so the queue has to outlive the server.
 */
#include "support/messagecatcher.h"
#include "support/queuelines.h"
#include "server/ovdeventthread.h"
#include "server/ovdserver.h"
#include "stores/stringqueue.h"
#include "support/testmain.h"
#include "server/connectionlimits.h"
#include "stores/eventqueue.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#endif

#include <memory>

namespace {

// Stands in for a connection: finishes at once, or waits until it is asked to
// stop and then records when it began and ended stopping.
class StandInThread : public OvdEventThread
{
public:
    // The base class gets no descriptor and no tables. It needs none here, because the overridden
    // run() touches no socket.
    StandInThread(const QString &name, bool waitForStop, StringQueue *record)
        : OvdEventThread(-1, nullptr, nullptr), name(name), waitForStop(waitForStop), record(record)
    {
    }

    // Joins here, as the base destructor would only after this part (and the
    // run() that uses it) is gone.
    ~StandInThread() override
    {
        // A thread that never started, or has already ended, needs no stop and skips this.
        if (isRunning()) {
            stopRequested.store(true);
            wait();
        }
    }

protected:
    void run() override
    {
        if (!waitForStop)
            return;
        // Polls the flag every 5 ms, so the thread goes on to its first record soon after it is
        // asked to stop.
        while (!stopRequested.load())
            QThread::msleep(5);
        record->append(name + QStringLiteral(" stopping"));
        // The pause leaves time for a second thread to write its line if both were asked together.
        // The record would then read "0 stopping", "1 stopping", "0 ended" instead of closed
        // pairs.
        QThread::msleep(50);
        record->append(name + QStringLiteral(" ended"));
    }

private:
    const QString name;
    const bool waitForStop;
    // Not owned, and written from the running thread, so it must live until the thread has been
    // joined.
    StringQueue *const record;
};

class TestServer : public OvdServer
{
public:
    explicit TestServer(EventQueue *queue = nullptr) : OvdServer(nullptr, queue) {}
    using OvdServer::adoptThread;
    using OvdServer::incomingConnection;
};

} // namespace

class TestOvdServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void reapFinished_data();
    void reapFinished();
    void destructorStopsThreadsInListOrder();
    void connectionBeyondLimitIsAnEvent();

private:
    std::unique_ptr<MessageCatcher> catcher;
};

void TestOvdServer::initTestCase()
{
    catcher = std::make_unique<MessageCatcher>();
}

void TestOvdServer::cleanupTestCase()
{
    catcher.reset();
}

void TestOvdServer::cleanup()
{
    const QStringList messages = catcher->takeMessages();
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
}

void TestOvdServer::reapFinished_data()
{
    // F finished, R running, N never started.
    QTest::addColumn<QString>("threads");

    QTest::newRow("finished, running, finished") << "FRF";
    // Neighbours catch a loop that steps over the entry after a removed one. Here threads 1 and 2
    // go, two remain, and the later stops read R0, then R3.
    QTest::newRow("two finished side by side") << "RFFR";
    QTest::newRow("all finished") << "FFF";
    QTest::newRow("none finished") << "RR";
    // A thread that was never started does not count as finished, so the reap has to keep it.
    // stopAll() removes it later.
    QTest::newRow("never started stays") << "NFN";
    QTest::newRow("empty") << "";
}

void TestOvdServer::reapFinished()
{
    QFETCH(QString, threads);

    StringQueue record;
    TestServer server;
    // The server owns the threads; these pointers only observe whether they have been deleted.
    QVector<QPointer<StandInThread>> added;
    QStringList expectedStops;
    for (int i = 0; i < threads.size(); ++i) {
        const QChar kind = threads.at(i);
        const QString name = QStringLiteral("%1%2").arg(kind).arg(i);
        auto *thread = new StandInThread(name, kind == QLatin1Char('R'), &record);
        added.append(thread);
        server.adoptThread(thread);
        if (kind == QLatin1Char('N'))
            continue;
        thread->start(QThread::InheritPriority);
        if (kind == QLatin1Char('F')) {
            // Without this wait the thread might still be running when the reap looks at it, and
            // the result would depend on timing.
            QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 10000);
        } else {
            expectedStops << name + QStringLiteral(" stopping") << name + QStringLiteral(" ended");
        }
    }

    server.reapFinished();

    const int remaining = threads.count(QLatin1Char('R')) + threads.count(QLatin1Char('N'));
    QCOMPARE(server.threadCount(), remaining);
    // No events are processed between the reap and this check, so the reap must delete the threads
    // itself; a deferred deletion would leave the pointers set.
    for (int i = 0; i < threads.size(); ++i)
        QCOMPARE(added.at(i).isNull(), threads.at(i) == QLatin1Char('F'));
    // An empty record shows that the reap did not ask a running thread to stop.
    QCOMPARE(record.count(), 0);

    // The order of the stops shows that the running ones kept their order.
    server.stopAll();
    QCOMPARE(server.threadCount(), 0);
    for (const QPointer<StandInThread> &thread : qAsConst(added))
        QVERIFY(thread.isNull());
    QCOMPARE(drainLines(record), expectedStops);
}

void TestOvdServer::destructorStopsThreadsInListOrder()
{
    StringQueue record;
    QVector<QPointer<StandInThread>> added;
    {
        TestServer server;
        for (int i = 0; i < 3; ++i) {
            auto *thread = new StandInThread(QString::number(i), true, &record);
            added.append(thread);
            server.adoptThread(thread);
            thread->start(QThread::InheritPriority);
        }
        // All three must be running when the block ends, so that the destructor has live threads
        // to stop and join.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(added.cbegin(), added.cend(),
                                             [](const QPointer<StandInThread> &t) { return t->isRunning(); }),
                                 10000);
    }
    // Each thread ends before the next one is asked to stop.
    QCOMPARE(drainLines(record), (QStringList{ "0 stopping", "0 ended", "1 stopping", "1 ended",
                                          "2 stopping", "2 ended" }));
    for (const QPointer<StandInThread> &thread : qAsConst(added))
        QVERIFY(thread.isNull());
}

// A descriptor above the ceiling stands for a process short of descriptors:
// the peer is closed at once, and the exchange is an event of its own.
void TestOvdServer::connectionBeyondLimitIsAnEvent()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a descriptor placed above the ceiling");
#else
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    // Read now, because a QTcpSocket no longer reports its port after the connection has closed.
    const quint16 scannerPort = scanner.localPort();
    QVERIFY(listener.waitForNewConnection(10000));
    std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
    // Duplicates the socket onto the lowest free descriptor at or above the ceiling, so the limit
    // is met without opening that many files.
    const int high = ::fcntl(int(accepted->socketDescriptor()), F_DUPFD_CLOEXEC,
                             int(ConnectionLimits::descriptorCeiling()));
    QVERIFY2(high >= 0, "no descriptor above the ceiling");
    // The duplicate is now the last descriptor of the connection, so the scanner sees a close only
    // when the server closes it.
    accepted.reset();

    EventQueue queue;
    {
        StringQueue log;
        TestServer server(&queue);
        server.setLogQueue(&log);
        server.incomingConnection(high);
        QVERIFY(log.takeFirst().endsWith(QLatin1String("SRV: Too many connections, connection closed")));
    }
    // waitForDisconnected() also returns false if the socket was already disconnected when it was
    // called, so the state is checked as well.
    QVERIFY(scanner.waitForDisconnected(10000) || scanner.state() == QAbstractSocket::UnconnectedState);
    ScannerEvent event;
    QVERIFY(queue.takeFirst(event));
    QCOMPARE(event.result, EventResult::Limit);
    QCOMPARE(event.peer, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(event.peerPort, scannerPort);
    QCOMPARE(event.detail, QStringLiteral("too many connections, connection closed"));
    QVERIFY(event.received.isValid());
    // One refused connection gives exactly one event.
    QVERIFY(!queue.takeFirst(event));
#endif
}

OVD_TEST_GUILESS_MAIN(TestOvdServer)
#include "tst_ovdserver.moc"

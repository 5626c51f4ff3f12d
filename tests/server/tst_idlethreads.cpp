/*
 * Checks how waiting threads and connections meet in IdleThreads: a descriptor goes to the thread
 * that began waiting last, a hand-over with nobody waiting is refused, and a wait ends with -1
 * after the idle limit or a close. A Waiter runs one wait on its own thread, and the tests poll
 * count() between steps so that the waiters enter in a known order.
 */
#include "server/idlethreads.h"
#include "support/testmain.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// A thread that waits once in the list and keeps what the wait returned.
class Waiter
{
public:
    explicit Waiter(IdleThreads &list)
        : thread(QThread::create([this, &list] {
              // Stored before done, so whoever sees isDone() true reads the final value from
              // got().
              result.store(list.waitForConnection());
              done.store(true);
          }))
    {
        thread->start();
    }
    // Joins before the members go, since the lambda writes to them. The list has to outlive the
    // waiter, so both tests declare it first.
    ~Waiter() { thread->wait(); }

    bool isDone() const { return done.load(); }
    qintptr got() const { return result.load(); }

private:
    // -2 is neither a descriptor used here nor the -1 of an ended wait, so a result never written
    // fails the comparison.
    std::atomic<qintptr> result{-2};
    std::atomic<bool> done{false};
    const std::unique_ptr<QThread> thread;
};

} // namespace

class TestIdleThreads : public QObject
{
    Q_OBJECT

private slots:
    void handsToTheLastIdleThread();
    void waitEnds_data();
    void waitEnds();
};

void TestIdleThreads::handsToTheLastIdleThread()
{
    IdleThreads list;
    QVERIFY(!list.handOver(7));
    Waiter older(list);
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 1, 10000);
    Waiter newer(list);
    QTRY_COMPARE_WITH_TIMEOUT(list.count(), 2, 10000);

    QVERIFY(list.handOver(5));
    QTRY_VERIFY_WITH_TIMEOUT(newer.isDone(), 10000);
    QCOMPARE(newer.got(), qintptr(5));
    QCOMPARE(list.count(), 1);
    QVERIFY(!older.isDone());

    QVERIFY(list.handOver(6));
    QTRY_VERIFY_WITH_TIMEOUT(older.isDone(), 10000);
    QCOMPARE(older.got(), qintptr(6));
    QVERIFY(!list.handOver(8));
}

void TestIdleThreads::waitEnds_data()
{
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("close"); // "before", "while waiting" or empty

    // The other rows would wait a minute if the close did not end them.
    QTest::newRow("idle limit passes") << 200 << QString();
    QTest::newRow("closed while waiting") << 60000 << "while waiting";
    QTest::newRow("closed before the wait") << 60000 << "before";
}

void TestIdleThreads::waitEnds()
{
    QFETCH(int, limitMs);
    QFETCH(QString, close);

    IdleThreads list;
    list.setIdleLimit(limitMs);
    if (close == QLatin1String("before"))
        list.close();
    Waiter waiter(list);
    if (close == QLatin1String("while waiting")) {
        QTRY_COMPARE_WITH_TIMEOUT(list.count(), 1, 10000);
        list.close();
    }
    QTRY_VERIFY_WITH_TIMEOUT(waiter.isDone(), 20000);
    QCOMPARE(waiter.got(), qintptr(-1));
    QCOMPARE(list.count(), 0);
    QVERIFY(!list.handOver(9));
}

OVD_TEST_GUILESS_MAIN(TestIdleThreads)
#include "tst_idlethreads.moc"

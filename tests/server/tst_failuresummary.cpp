#include "server/failuresummary.h"
#include "stores/eventconsumer.h"
#include "stores/eventqueue.h"
#include "support/testmain.h"

#include <QtTest>

#include <algorithm>

namespace {

class RecordingConsumer : public EventConsumer
{
public:
    void answerDecided(const ScannerEvent &) override { ++answerCalls; }
    void answerDone(const ScannerEvent &) override { ++answerCalls; }
    void exchangeFailed(const ScannerEvent &event) override { failed.append(event); }

    int answerCalls = 0;
    QList<ScannerEvent> failed;
};

ScannerEvent failure(const QString &peer, EventResult result, qint64 atMs)
{
    ScannerEvent event;
    event.peer = QHostAddress(peer);
    event.peerPort = quint16(40000 + atMs % 1000);
    event.received = QDateTime::fromMSecsSinceEpoch(1457356025042 + atMs, Qt::UTC);
    event.result = result;
    event.detail = QStringLiteral("at %1 ms").arg(atMs);
    return event;
}

QList<ScannerEvent> drained(EventQueue &queue)
{
    QList<ScannerEvent> events;
    ScannerEvent event;
    while (queue.takeFirst(event))
        events.append(event);
    return events;
}

int exchangesOf(const QList<ScannerEvent> &events)
{
    int sum = 0;
    for (const ScannerEvent &event : events)
        sum += event.exchanges;
    return sum;
}

} // namespace

class TestFailureSummary : public QObject
{
    Q_OBJECT

private slots:
    void floodBecomesOneEventASecond();
    void peersAndResultsApart();
    void tableStaysBounded();

private:
    qint64 now = 0;
};

// 250 bad frames in 2.5 s from one address, the listener passing on every
// 100 ms: the first at once, then one summary a second, the rest at the stop.
void TestFailureSummary::floodBecomesOneEventASecond()
{
    EventQueue queue;
    RecordingConsumer consumer;
    FailureSummary summary(&queue, [this] { return now; });
    summary.setConsumers({&consumer});
    constexpr int Count = 250;
    QList<ScannerEvent> events;
    for (int i = 0; i < Count; ++i) {
        now = i * 10;
        summary.report(failure(QStringLiteral("192.0.2.7"), EventResult::BadFrame, now));
        if (i == 0) {
            events = drained(queue);
            QCOMPARE(events.size(), 1); // the first is not held back
            QCOMPARE(events.first().exchanges, 1);
        }
        if (i % 10 == 9)
            summary.passOnDue();
    }
    QCOMPARE(summary.peersKept(), 1);
    summary.passOnAll();
    events += drained(queue);
    QCOMPARE(summary.peersKept(), 0);

    QCOMPARE(exchangesOf(events), Count);
    QCOMPARE(events.size(), 4); // at 0 ms, about 1 s, about 2 s and the stop
    for (int i = 1; i < events.size(); ++i) {
        QVERIFY(events.at(i).received > events.at(i - 1).received);
        QCOMPARE(events.at(i).result, EventResult::BadFrame);
    }
    // A summary carries the newest failure it stands for.
    QCOMPARE(events.last().detail, QStringLiteral("at 2490 ms"));
    QCOMPARE(consumer.failed, events);
    QCOMPARE(consumer.answerCalls, 0);

    // A quiet second ends the summary: the next failure goes on at once.
    now += 5000;
    summary.report(failure(QStringLiteral("192.0.2.7"), EventResult::BadFrame, now));
    QCOMPARE(queue.count(), 1);
}

void TestFailureSummary::peersAndResultsApart()
{
    EventQueue queue;
    FailureSummary summary(&queue, [this] { return now; });
    now = 0;
    // IPv4-mapped and plain IPv4 are one peer.
    summary.report(failure(QStringLiteral("::ffff:192.0.2.7"), EventResult::Timeout, 0));
    summary.report(failure(QStringLiteral("192.0.2.7"), EventResult::Timeout, 0));
    summary.report(failure(QStringLiteral("192.0.2.7"), EventResult::Refused, 0));
    summary.report(failure(QStringLiteral("192.0.2.8"), EventResult::Timeout, 0));
    QCOMPARE(queue.count(), 3);
    now = 999;
    summary.passOnDue();
    QCOMPARE(queue.count(), 3);
    now = 1000;
    summary.passOnDue();
    QCOMPARE(queue.count(), 4);
    // Only the peer that went on failing is kept, for its next second.
    QCOMPARE(summary.peersKept(), 1);
    now = 2000;
    summary.passOnDue();
    QCOMPARE(summary.peersKept(), 0);
    QCOMPARE(exchangesOf(drained(queue)), 4);
}

// Failures from ever new addresses: the table keeps at most MaxPeers, and a
// peer pushed out passes on what it held.
void TestFailureSummary::tableStaysBounded()
{
    EventQueue queue;
    FailureSummary summary(&queue, [this] { return now; });
    now = 0;
    summary.report(failure(QStringLiteral("198.51.100.1"), EventResult::Truncated, 0));
    summary.report(failure(QStringLiteral("198.51.100.1"), EventResult::Truncated, 0));
    constexpr int Others = FailureSummary::MaxPeers + 100;
    for (int i = 0; i < Others; ++i) {
        now = 1 + i / 100;
        summary.report(failure(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), EventResult::Timeout, now));
        QVERIFY(summary.peersKept() <= FailureSummary::MaxPeers);
    }
    const QList<ScannerEvent> events = drained(queue);
    QCOMPARE(exchangesOf(events), Others + 2);
    QCOMPARE(events.at(0).peer, QHostAddress(QStringLiteral("198.51.100.1")));
    const auto held = std::find_if(events.begin() + 1, events.end(), [](const ScannerEvent &event) {
        return event.result == EventResult::Truncated;
    });
    QVERIFY(held != events.end());
    QCOMPARE(held->exchanges, 1);
}

OVD_TEST_GUILESS_MAIN(TestFailureSummary)
#include "tst_failuresummary.moc"

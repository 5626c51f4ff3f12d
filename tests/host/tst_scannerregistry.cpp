/*
 * Feeds hand-made scanner events into a ScannerRegistry and checks what it then reports: its
 * entries, its failure totals, how many scanners were seen within a time span, and its JSON. The
 * entry tests turn each record into one line of text, so a whole snapshot, its order included, is
 * compared as a list of strings. Times are seconds from one fixed instant, and the present is
 * passed in where it is needed, so no result hangs on the clock.
 */
#include "host/scannerregistry.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

namespace {

// Offsets in whole seconds keep the 123 ms, so the JSON test would show a time format that drops
// them.
const QDateTime Base(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);

// An empty id stands for an event without a scanner ID, second may be negative for a time before
// Base, and exchanges above 1 makes the event a summary of that many.
ScannerEvent exchange(const QString &id, const QString &address, quint16 port, int second,
                   EventResult result = EventResult::Answered, int exchanges = 1)
{
    ScannerEvent e;
    e.scannerId = id;
    e.peer = QHostAddress(address);
    e.peerPort = port;
    e.received = Base.addSecs(second);
    e.result = result;
    e.exchanges = exchanges;
    return e;
}

// "<ID>|<peer>|<first s>-<last s>|<events>|<failures by result>|<last result>"
QString summary(const ScannerRecord &record)
{
    QStringList failures;
    // Failures come out in the order of the enum, not of their arrival: a Timeout before a NotSent
    // still reads not_sent=1,timeout=5.
    for (int result = 0; result < EventResultCount; ++result) {
        if (record.failures[result] != 0)
            failures.append(QStringLiteral("%1=%2").arg(eventResultName(EventResult(result))).arg(record.failures[result]));
    }
    return QStringLiteral("%1|%2|%3-%4|%5|%6|%7")
        .arg(record.scannerId, record.peer)
        .arg(Base.secsTo(record.firstSeen))
        .arg(Base.secsTo(record.lastSeen))
        .arg(record.events)
        .arg(failures.isEmpty() ? QStringLiteral("-") : failures.join(QLatin1Char(',')))
        .arg(eventResultName(record.lastResult));
}

QStringList summaries(const ScannerRegistry &registry)
{
    QStringList list;
    for (const ScannerRecord &record : registry.snapshot())
        list.append(summary(record));
    return list;
}

} // namespace

// A QVector of this type can be a test data column only once Qt's meta-type system knows
// ScannerEvent; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ScannerEvent)

class TestScannerRegistry : public QObject
{
    Q_OBJECT

private slots:
    void entries_data();
    void entries();
    void boundDropsTheOneSeenLongestAgo();
    void seenWithin();
    void json();
};

void TestScannerRegistry::entries_data()
{
    QTest::addColumn<QVector<ScannerEvent>>("events");
    QTest::addColumn<QStringList>("expected"); // the one seen last first

    const auto answered = EventResult::Answered;
    QTest::newRow("one ID from two peers, the last peer kept")
        << QVector<ScannerEvent>{exchange("SC01", "192.0.2.7", 1000, 0), exchange("SC01", "192.0.2.8", 2000, 5)}
        << QStringList{"SC01|192.0.2.8:2000|0-5|2|-|answered"};
    QTest::newRow("without an ID: by the peer's address, not its port")
        << QVector<ScannerEvent>{exchange("", "192.0.2.7", 1000, 0, EventResult::BadFrame),
                                 exchange("", "192.0.2.7", 1001, 1, EventResult::Timeout),
                                 exchange("", "192.0.2.9", 1002, 2, EventResult::Refused)}
        << QStringList{"|192.0.2.9:1002|2-2|1|refused=1|refused",
                       "|192.0.2.7:1001|0-1|2|bad_frame=1,timeout=1|timeout"};
    QTest::newRow("an ID that reads as an address is another scanner")
        << QVector<ScannerEvent>{exchange("192.0.2.7", "192.0.2.7", 1000, 0),
                                 exchange("", "192.0.2.7", 1001, 1, EventResult::Truncated)}
        << QStringList{"|192.0.2.7:1001|1-1|1|truncated=1|truncated", "192.0.2.7|192.0.2.7:1000|0-0|1|-|answered"};
    QTest::newRow("an IPv4-mapped peer is its IPv4 address")
        << QVector<ScannerEvent>{exchange("", "::ffff:192.0.2.7", 1000, 0, EventResult::Limit),
                                 exchange("", "192.0.2.7", 1001, 1, EventResult::Limit)}
        << QStringList{"|192.0.2.7:1001|0-1|2|limit=2|limit"};
    // Events add up to 5+1+1+1 = 8. Only Timeout (5) and NotSent (1) count as failures, and the
    // answered event at the end leaves those counts as they are.
    QTest::newRow("a summary counts as its exchanges; good results are no failures")
        << QVector<ScannerEvent>{exchange("SC01", "192.0.2.7", 1000, 0, EventResult::Timeout, 5),
                                 exchange("SC01", "192.0.2.7", 1000, 1, EventResult::NotSent),
                                 exchange("SC01", "192.0.2.7", 1000, 2, EventResult::NoOutput),
                                 exchange("SC01", "192.0.2.7", 1000, 3, answered)}
        << QStringList{"SC01|192.0.2.7:1000|0-3|8|not_sent=1,timeout=5|answered"};
    // The event threads queue in about the order of their times.
    QTest::newRow("an older event queued later widens the span only")
        << QVector<ScannerEvent>{exchange("SC01", "192.0.2.7", 1000, 10), exchange("SC01", "192.0.2.7", 1000, 4,
                                                                            EventResult::BadEvent)}
        << QStringList{"SC01|192.0.2.7:1000|4-10|2|bad_event=1|bad_event"};
}

void TestScannerRegistry::entries()
{
    QFETCH(QVector<ScannerEvent>, events);
    QFETCH(QStringList, expected);

    ScannerRegistry registry;
    for (const ScannerEvent &e : events)
        registry.add(e);
    QCOMPARE(summaries(registry), expected);
}

void TestScannerRegistry::boundDropsTheOneSeenLongestAgo()
{
    ScannerRegistry registry(3);
    registry.add(exchange("A", "192.0.2.1", 1, 0, EventResult::Timeout, 4));
    registry.add(exchange("B", "192.0.2.2", 1, 1));
    registry.add(exchange("C", "192.0.2.3", 1, 2));
    // Seeing A again at second 3 makes B, last seen at 1, the oldest, though A came first; D then
    // pushes B out.
    registry.add(exchange("A", "192.0.2.1", 1, 3));
    registry.add(exchange("D", "192.0.2.4", 1, 4, EventResult::BadFrame));
    QCOMPARE(registry.size(), 3);
    QCOMPARE(summaries(registry), (QStringList{"D|192.0.2.4:1|4-4|1|bad_frame=1|bad_frame", "A|192.0.2.1:1|0-3|5|timeout=4|answered",
                                               "C|192.0.2.3:1|2-2|1|-|answered"}));

    // Many new IDs keep it at the bound; the failures of the ones gone stay counted.
    for (int i = 0; i < 1000; ++i)
        registry.add(exchange(QStringLiteral("N%1").arg(i), "192.0.2.5", 1, 10 + i, EventResult::BadEvent));
    QCOMPARE(registry.size(), 3);
    QCOMPARE(registry.snapshot().first().scannerId, QStringLiteral("N999"));
    // A's record is gone by now, so these totals can't be summed from the entries left; 4 + 1 +
    // 1000 gives the 1005 below.
    QCOMPARE(registry.failures()[int(EventResult::Timeout)], qint64(4));
    QCOMPARE(registry.failures()[int(EventResult::BadFrame)], qint64(1));
    QCOMPARE(registry.failures()[int(EventResult::BadEvent)], qint64(1000));
    QCOMPARE(failureCount(registry.failures()), qint64(1005));
}

void TestScannerRegistry::seenWithin()
{
    ScannerRegistry registry;
    QCOMPARE(registry.seenWithin(300000, Base), 0);
    registry.add(exchange("old", "192.0.2.1", 1, -301));
    registry.add(exchange("edge", "192.0.2.1", 1, -300));
    registry.add(exchange("", "192.0.2.2", 1, -10, EventResult::Timeout));
    registry.add(exchange("new", "192.0.2.1", 1, -1));
    // 300000 ms before Base is second -300, and the limit counts as inside: edge, the one without
    // an ID and new make 3, while old at -301 is out.
    QCOMPARE(registry.seenWithin(300000, Base), 3);
    // The window now starts at 290 - 300 = -10, just where the entry without an ID lies.
    QCOMPARE(registry.seenWithin(300000, Base.addSecs(290)), 2);
    QCOMPARE(registry.seenWithin(300000, Base.addSecs(400)), 0);
}

// The format that a broker's subscribers read; the strings escaped as
// every record's are.
void TestScannerRegistry::json()
{
    ScannerRegistry registry;
    QCOMPARE(registry.json(Base), QByteArray("{\"time\":\"2024-05-06T07:08:09.123Z\",\"scanners\":[]}"));

    registry.add(exchange("Gate \"1\"\n", "192.0.2.7", 50123, 0, EventResult::Timeout, 3));
    registry.add(exchange("Gate \"1\"\n", "2001:db8::7", 50124, 2));
    registry.add(exchange("", "192.0.2.9", 4000, 4, EventResult::BadFrame));
    // The bytes are compared as they are, so the order of the keys is part of the format. The time
    // is the argument, Base + 60 s, not that of an event; an IPv6 peer stands in brackets before
    // its port, and failures stays 3 although the last result is answered.
    QCOMPARE(registry.json(Base.addSecs(60)),
             QByteArray("{\"time\":\"2024-05-06T07:09:09.123Z\",\"scanners\":["
                        "{\"scanner_id\":\"\",\"peer\":\"192.0.2.9:4000\",\"first_seen\":\"2024-05-06T07:08:13.123Z\","
                        "\"last_seen\":\"2024-05-06T07:08:13.123Z\",\"events\":1,\"failures\":1,"
                        "\"failures_by_result\":{\"bad_frame\":1},\"last_result\":\"bad_frame\"},"
                        "{\"scanner_id\":\"Gate \\\"1\\\"\\n\",\"peer\":\"[2001:db8::7]:50124\","
                        "\"first_seen\":\"2024-05-06T07:08:09.123Z\",\"last_seen\":\"2024-05-06T07:08:11.123Z\","
                        "\"events\":4,\"failures\":3,\"failures_by_result\":{\"timeout\":3},\"last_result\":\"answered\"}]}"));
}

OVD_TEST_GUILESS_MAIN(TestScannerRegistry)
#include "tst_scannerregistry.moc"

/*
 * Tests the stores that threads share: the tag table, the event queue and the log queue.
 * Single-threaded cases fix the plain rules, such as exact key matching, first in first out, what
 * an empty queue gives, and the layout of a log line. Two threaded cases then run real threads
 * against the same objects: one swaps the table under its readers, the other lets producers fill
 * both queues while the main thread empties them. Worker threads only count failures in atomics,
 * and the main thread compares those counts at the end.
 */
#include "stores/eventqueue.h"
#include "support/queuelines.h"
#include "stores/stringqueue.h"
#include "stores/tagactiontable.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

// Always 23 characters: 10 for the date, 1 for the dash, 12 for the time with milliseconds. The
// offsets 23 and 27 in the log line checks rest on this.
const QString TimestampFormat = QStringLiteral("yyyy.MM.dd-HH:mm:ss.zzz");

// Digits only where the format has them, so a missing zero pad breaks the match.
const QRegularExpression timestampPattern(
    QStringLiteral("^\\d{4}\\.\\d{2}\\.\\d{2}-\\d{2}:\\d{2}:\\d{2}\\.\\d{3}$"));

} // namespace

// A slot with a _data twin runs once for each row that the twin adds.
class TestStores : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data();
    void lookup();
    void queueOrderAndAbsence();
    void eventQueueOrderAndAbsence();
    void concurrentProducers();
    void replaceWhileReading();
    void writeLog_data();
    void writeLog();
    void timestamp();
};

// Entries are given as uid/action pairs, inserted in order.
void TestStores::lookup_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");

    const QStringList two = { "ABCDEF", "Ok_LED-Green,0,10", "UNKNOWN", "Bad Tag_LED-Red,4,20" };

    QTest::newRow("empty table") << QStringList() << "ABCDEF" << QString() << 0;
    QTest::newRow("present") << two << "ABCDEF" << "Ok_LED-Green,0,10" << 2;
    QTest::newRow("UNKNOWN is a plain key") << two << "UNKNOWN" << "Bad Tag_LED-Red,4,20" << 2;
    QTest::newRow("absent") << two << "123456" << QString() << 2;
    QTest::newRow("empty uid") << two << QString() << QString() << 2;
    QTest::newRow("lower case") << two << "abcdef" << QString() << 2;
    QTest::newRow("leading blank") << two << " ABCDEF" << QString() << 2;
    QTest::newRow("trailing blank") << two << "ABCDEF " << QString() << 2;
    // The lookup gives an empty text just as for an absent uid; only the count of 1 shows that the
    // entry is there.
    QTest::newRow("stored empty action")
        << QStringList { "ABCDEF", "" } << "ABCDEF" << QString() << 1;
    // Two pairs with the same key leave one entry, holding the later action.
    QTest::newRow("insert replaces")
        << QStringList { "ABCDEF", "first_BUZZ", "ABCDEF", "second_VIBR" }
        << "ABCDEF" << "second_VIBR" << 1;
    QTest::newRow("keys differing in case and blanks are distinct")
        << QStringList { "ABCDEF", "upper", "abcdef", "lower", " ABCDEF", "lead", "ABCDEF ", "trail" }
        << "abcdef" << "lower" << 4;
}

void TestStores::lookup()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, uid);
    QFETCH(QString, expected);
    QFETCH(int, count);

    TagActionTable table;
    // Takes the list two at a time; the bound i + 1 keeps a last uid without an action from being
    // read past the end.
    for (int i = 0; i + 1 < entries.size(); i += 2)
        table.insert(entries.at(i), entries.at(i + 1));

    const QString action = table.lookup(uid);
    QCOMPARE(action, expected);
    QCOMPARE(table.count(), count);
}

// A reload swaps the whole table while event threads look up: each lookup,
// fallback included, sees the old content or the new one, never parts of both.
void TestStores::replaceWhileReading()
{
    // The two tables are chosen so that a mix shows. "AB" gives "old_BUZZ" from the first, and
    // from the second, which lacks it, the fallback "new unknown_VIBR". A lookup that missed "AB"
    // in one table and read UNKNOWN from the other would give "old unknown_VIBR".
    const QMap<QString, QString> before{ { "AB", "old_BUZZ" }, { "UNKNOWN", "old unknown_VIBR" },
                                         { "GONE", "gone_BUZZ" } };
    const QMap<QString, QString> after{ { "UNKNOWN", "new unknown_VIBR" }, { "CD", "new_LED" } };

    TagActionTable table;
    // Present only before the first replace(), to show that the old entries go and are not merged
    // with the new.
    table.insert(QStringLiteral("STALE"), QStringLiteral("stale_BUZZ"));
    table.replace(before);
    QCOMPARE(table.count(), 3);
    QCOMPARE(table.lookup(QStringLiteral("STALE")), QString());

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::atomic<int> lookups{0};
    std::vector<std::unique_ptr<QThread>> readers;
    for (int t = 0; t < 3; ++t) {
        // The lambda holds references to the locals of this function, so the readers must have
        // ended before it returns.
        readers.emplace_back(QThread::create([&] {
            while (!stop.load()) {
                const QString action = table.lookup(QStringLiteral("AB"), QStringLiteral("UNKNOWN"));
                // "AB" missing from the new table, fallback from the old one.
                if (action != QLatin1String("old_BUZZ") && action != QLatin1String("new unknown_VIBR"))
                    ++mixed;
                ++lookups;
            }
        }));
        readers.back()->start();
    }
    // Even rounds install the second table, odd rounds the first. The lookup bound matters when
    // the readers start slowly: without it all 20000 swaps could be over before any reader had
    // looked anything up.
    for (int i = 0; i < 20000 || lookups.load() < 1000; ++i)
        table.replace(i % 2 ? before : after);
    // The readers loop until they see this flag, so it must be set before waiting for them.
    stop.store(true);
    for (auto &reader : readers)
        QVERIFY(reader->wait(30000));
    QCOMPARE(mixed.load(), 0);

    // The loop can end on either table, so a known one is installed before the final checks.
    table.replace(after);
    QCOMPARE(table.count(), 2);
    QCOMPARE(table.lookup(QStringLiteral("GONE"), QStringLiteral("UNKNOWN")), QStringLiteral("new unknown_VIBR"));
    QCOMPARE(table.lookup(QStringLiteral("CD"), QStringLiteral("UNKNOWN")), QStringLiteral("new_LED"));
}

void TestStores::queueOrderAndAbsence()
{
    StringQueue queue;
    QCOMPARE(queue.count(), 0);
    // Taking from an empty queue gives an empty string and leaves the count at 0.
    QVERIFY(queue.takeFirst().isEmpty());
    QCOMPARE(queue.count(), 0);

    queue.append(QStringLiteral("one"));
    queue.append(QStringLiteral("two"));
    queue.append(QStringLiteral("three"));
    QCOMPARE(queue.count(), 3);
    QCOMPARE(queue.takeFirst(), QStringLiteral("one"));
    QCOMPARE(queue.count(), 2);
    // Appending between two takes must not disturb the order: "four" still comes after "two" and
    // "three".
    queue.append(QStringLiteral("four"));
    QCOMPARE(queue.takeFirst(), QStringLiteral("two"));
    QCOMPARE(queue.takeFirst(), QStringLiteral("three"));
    QCOMPARE(queue.takeFirst(), QStringLiteral("four"));
    QVERIFY(queue.takeFirst().isEmpty());
    QCOMPARE(queue.count(), 0);
}

void TestStores::eventQueueOrderAndAbsence()
{
    // A recognisable value in every field, so that any write by a failed take would show.
    const ScannerEvent untouched{ "old", "old", "old", "old", "old" };
    const ScannerEvent blank;
    const ScannerEvent first{ "Dock_3", "Barcode", "AB_CD", "Trigger ", "Ok" };
    const ScannerEvent second{ "S2", "EPC+TID", "E28011606000020A1B2C3D4E", "", "" };

    EventQueue queue;
    ScannerEvent taken = untouched;
    QVERIFY(!queue.takeFirst(taken));
    // A failed take returns false and leaves the caller's event as it was.
    QCOMPARE(taken, untouched);
    QCOMPARE(queue.count(), 0);

    // An event with every field empty is still an event.
    queue.append(first);
    queue.append(blank);
    QCOMPARE(queue.count(), 2);
    QVERIFY(queue.takeFirst(taken));
    QCOMPARE(taken, first);
    queue.append(second);
    QVERIFY(queue.takeFirst(taken));
    // Here the result true, not the content, tells that an event was taken.
    QCOMPARE(taken, blank);
    QVERIFY(queue.takeFirst(taken));
    QCOMPARE(taken, second);
    QVERIFY(!queue.takeFirst(taken));
    QCOMPARE(taken, second);
    QCOMPARE(queue.count(), 0);
}

// Event threads append events and log lines and read the tag table while
// the main thread drains both queues the way the window's timer does.
void TestStores::concurrentProducers()
{
    constexpr int Producers = 4;
    constexpr int LinesEach = 2000;

    TagActionTable table;
    for (int t = 0; t < Producers; ++t)
        table.insert(QStringLiteral("UID%1").arg(t), QStringLiteral("Action %1_BUZZ").arg(t));

    EventQueue eventQueue;
    StringQueue logQueue;
    std::atomic<int> wrongLookups{0};

    std::vector<std::unique_ptr<QThread>> producers;
    for (int t = 0; t < Producers; ++t) {
        // The thread number is captured by value because the loop changes it while threads are
        // being made; the stores are captured by reference because all producers must share them.
        producers.emplace_back(QThread::create([t, &table, &eventQueue, &logQueue, &wrongLookups]() {
            const QString expectedAction = QStringLiteral("Action %1_BUZZ").arg(t);
            for (int i = 0; i < LinesEach; ++i) {
                // Thread 2 writes "2:0", "2:1" and so on, which lets the reader check each
                // thread's order on its own.
                const QString line = QStringLiteral("%1:%2").arg(t).arg(i);
                eventQueue.append({ QString::number(t), QStringLiteral("Barcode"), line,
                                    QStringLiteral("None"), expectedAction });
                logQueue.writeLog(line);
                if (table.lookup(QStringLiteral("UID%1").arg(t)) != expectedAction)
                    ++wrongLookups;
            }
        }));
    }
    for (auto &producer : producers)
        producer->start();

    // For each producer, the number its next line must carry; events and log lines are tracked
    // apart.
    QVector<int> nextEvent(Producers, 0);
    QVector<int> nextLog(Producers, 0);
    QSet<QString> seenEvents;
    int events = 0;
    int logs = 0;

    // Accepts a line only if it is the next one of its thread. After "2:0" and "2:1" the expected
    // number is 2, so "2:3" fails because a line was lost and "2:1" because it came twice. Lines
    // of different threads may interleave freely.
    const auto take = [](const QString &line, QVector<int> &next) {
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() != 2)
            return false;
        const int t = parts.at(0).toInt();
        const int i = parts.at(1).toInt();
        if (t < 0 || t >= next.size() || i != next.at(t))
            return false; // lost, duplicated or out of this thread's order
        ++next[t];
        return true;
    };

    QDeadlineTimer deadline(60000);
    for (;;) {
        // Must be read before the queues are checked. A finished producer appends nothing more, so
        // queues found empty afterwards stay empty. Asked the other way round, a producer could
        // append its last lines and finish between the two checks, and they would be left unread.
        const bool producersDone = std::all_of(producers.begin(), producers.end(),
                                               [](const auto &p) { return p->isFinished(); });
        if (eventQueue.count() != 0) {
            ScannerEvent event;
            while (eventQueue.takeFirst(event)) {
                QVERIFY2(take(event.uid, nextEvent), qPrintable(event.uid));
                // The fields of one event arrive together.
                QCOMPARE(event.scannerId, event.uid.section(QLatin1Char(':'), 0, 0));
                QCOMPARE(event.actionText,
                         QStringLiteral("Action %1_BUZZ").arg(event.scannerId));
                seenEvents.insert(event.uid);
                ++events;
            }
        }
        if (logQueue.count() != 0) {
            // An empty string ends the loop without hiding a line, since even an empty message is
            // stored with its timestamp and separator.
            for (QString line = logQueue.takeFirst(); !line.isEmpty(); line = logQueue.takeFirst()) {
                // Characters 0 to 22 are the timestamp, 23 to 26 the separator, and the message
                // starts at 27.
                QCOMPARE(line.mid(23, 4), QStringLiteral(" :: "));
                QVERIFY2(take(line.mid(27), nextLog), qPrintable(line));
                ++logs;
            }
        }
        if (producersDone && eventQueue.count() == 0 && logQueue.count() == 0)
            break;
        // Checked once a round, so lines that never arrive fail the test after 60 s and do not
        // hang it.
        QVERIFY2(!deadline.hasExpired(), "producers did not finish");
        QThread::yieldCurrentThread();
    }
    for (auto &producer : producers)
        producer->wait();

    QCOMPARE(events, Producers * LinesEach);
    // The set drops repeats, so a size equal to the number of events means that no uid came twice.
    QCOMPARE(seenEvents.size(), Producers * LinesEach);
    QCOMPARE(logs, Producers * LinesEach);
    for (int t = 0; t < Producers; ++t) {
        // Reaching 2000 means that the numbers 0 to 1999 each came once and in order.
        QCOMPARE(nextEvent.at(t), LinesEach);
        QCOMPARE(nextLog.at(t), LinesEach);
    }
    QCOMPARE(wrongLookups.load(), 0);
}

void TestStores::writeLog_data()
{
    QTest::addColumn<QString>("message");

    QTest::newRow("plain") << "EVT: Terminated";
    // QString::arg() fills markers like this one, so a message that contains them must come
    // through unchanged.
    QTest::newRow("%1 stays verbatim") << "EVT: %1";
    QTest::newRow("several markers") << "SRV: %2 %1 %L1 %% 100%";
    // The line is split by position and not by searching, so a separator in the message does no
    // harm.
    QTest::newRow("separator inside") << "EVT: a :: b";
    QTest::newRow("non-Latin text") << QString::fromUtf8("EVT: \xc3\xa9\xef\xbf\xa9");
    QTest::newRow("empty message") << QString();
}

void TestStores::writeLog()
{
    QFETCH(QString, message);

    StringQueue queue;
    queue.writeLog(message);
    QCOMPARE(queue.count(), 1);

    const QString line = queue.takeFirst();
    // "EVT: %1" has 7 characters, so its line has 34; an empty message gives 27.
    QCOMPARE(line.size(), 23 + 4 + message.size());
    QVERIFY2(timestampPattern.match(line.left(23)).hasMatch(), qPrintable(line));
    QCOMPARE(line.mid(23, 4), QStringLiteral(" :: "));
    QCOMPARE(line.mid(27), message);
}

void TestStores::timestamp()
{
    // The clock is read on both sides of the call, so the timestamp has to fall between the two
    // readings.
    const QDateTime before = QDateTime::currentDateTime();
    const QString text = currentTimestamp();
    const QDateTime after = QDateTime::currentDateTime();

    QCOMPARE(text.size(), 23);
    QVERIFY2(timestampPattern.match(text).hasMatch(), qPrintable(text));

    // Reading it back proves the field order and the 24-hour clock: it must
    // name the moment it was taken (truncated to the millisecond).
    const QDateTime parsed = QDateTime::fromString(text, TimestampFormat);
    QVERIFY2(parsed.isValid(), qPrintable(text));
    // One millisecond of slack is allowed at the lower end only. A 12-hour clock would fail in the
    // afternoon, where 15:00 would read back as 03:00.
    QVERIFY2(parsed >= before.addMSecs(-1) && parsed <= after, qPrintable(text));
}

OVD_TEST_GUILESS_MAIN(TestStores)
#include "tst_stores.moc"

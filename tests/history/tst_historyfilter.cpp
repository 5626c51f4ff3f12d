/*
 * Checks that six known events read back alike from SQLite and PostgreSQL, and that typed times
 * parse to the right UTC instant or are refused. initTestCase() sets the time zone, writes Events
 * through a HistoryWriter into both databases and leaves one connection open to each. The tests
 * after it read without writing, so they share those connections and need no order among
 * themselves. Each database test runs once for each driver against the same expected uids, one
 * letter an event. The time test touches no database and depends on the zone alone.
 */
#include "history/historydatabase.h"
#include "history/historyfilter.h"
#include "history/historyquery.h"
#include "history/historyrows.h"
#include "history/historywriter.h"
#include "postgresserver.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

// The hour is in UTC, so the order of hours is the order of times whatever the local zone. Events
// relies on this for its tie: c and f both get 12.
ScannerEvent scan(const QString &scanner, const QString &uid, const QString &action, int hour)
{
    ScannerEvent e;
    e.scannerId = scanner;
    e.uidType = QStringLiteral("EPC");
    e.uid = uid;
    // The trailing space is deliberate input: pagesInEitherOrder() expects the row to hold
    // "Trigger" without it.
    e.buttons = QStringLiteral("Trigger ");
    e.actionText = action;
    e.received = QDateTime(QDate(2026, 3, 7), QTime(hour, 0), Qt::UTC);
    e.peer = QHostAddress(QStringLiteral("127.0.0.1"));
    e.peerPort = 50432;
    e.answerSent = true;
    return e;
}

// Action texts that a search by index and a search in each row could tell
// apart: case, LIKE's wildcards, non-ASCII, one and two characters. The
// last event came at the same time as the third.
const QVector<ScannerEvent> Events{
    scan("SC01", "a", "Ok", 10),
    scan("SC02", "b", "100% sure_x", 11),
    scan("SC01", "c", "Grüße, \"Tag\"", 12),
    scan("SC01", "d", "ok", 13),
    scan("SC02", "e", "Ok", 14),
    scan("SC03", "f", "Z", 12),
};

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection.
QStringList uidsOf(const QVector<QVariantList> &rows)
{
    QStringList uids;
    for (const QVariantList &row : rows)
        uids << row.at(EventField::Uid).toString();
    return uids;
}

} // namespace

// The filters and the query that runs them, on both drivers: the count
// finds "action contains" through the distinct action texts of the index,
// the rows either that way or by a search in each row; all of them give the
// same rows, a page at a time in either order.
class TestHistoryFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRowsEveryWay_data();
    void sameRowsEveryWay();
    void pagesInEitherOrder_data();
    void pagesInEitherOrder();
    void readsBetweenOtherStatements_data();
    void readsBetweenOtherStatements();
    void pageInAThreadOfItsOwn_data();
    void pageInAThreadOfItsOwn();
    void readsOnlyWholeIsoTimes_data();
    void readsOnlyWholeIsoTimes();

private:
    // Members are destroyed in reverse order: the two connections go first, then the PostgreSQL
    // server object, and last the folder that holds the SQLite file. Moving the connections above
    // these would turn that round.
    QTemporaryDir dir;
    PostgresServer postgres;
    // Both locations are kept after the setup because pageInAThreadOfItsOwn() opens a connection
    // of its own from them.
    HistoryLocation file;
    HistoryLocation server;
    std::unique_ptr<HistoryDatabase> sqlite;
    std::unique_ptr<HistoryDatabase> postgresql;
};

// QtTest calls this once before the tests and runs none of them if a check here fails, which is
// why they dereference sqlite and postgresql without looking.
void TestHistoryFilter::initTestCase()
{
    // The local time of readsOnlyWholeIsoTimes(); set before Qt reads the zone.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // Makes the C library take up the new TZ. Its rule means one hour ahead of UTC, with summer
    // time from the last Sunday of March to the last Sunday of October at 03:00; in 2026 those are
    // 29 March and 25 October, the dates the time cases use.
    tzset();
    QVERIFY2(postgres.start(), qPrintable(postgres.errorText()));
    QVERIFY2(postgres.createDatabase(QStringLiteral("filters")), qPrintable(postgres.errorText()));
    server.driver = HistoryLocation::PostgreSQL;
    server.host = postgres.socketDir();
    server.port = postgres.port();
    server.database = QStringLiteral("filters");
    server.user = QStringLiteral("postgres");
    file = HistoryLocation::sqliteFile(dir.filePath(QStringLiteral("events.sqlite")));
    // The braces copy file and server, so both must be filled in before this point.
    for (const HistoryLocation &location : {file, server}) {
        HistoryWriter writer(location, QStringLiteral("dock"), 0);
        writer.start();
        for (const ScannerEvent &event : Events)
            QVERIFY(writer.append(event));
        // The written count is compared straight after this call, with no polling, so stop() has
        // to return with the queue written out.
        writer.stop();
        QCOMPARE(writer.status().written, qint64(Events.size()));
    }
    sqlite = std::make_unique<HistoryDatabase>(file, QStringLiteral("sqlite"));
    postgresql = std::make_unique<HistoryDatabase>(server, QStringLiteral("postgresql"));
    QString error;
    QVERIFY2(sqlite->open(error) == HistoryDatabase::Opened, qPrintable(error));
    QVERIFY2(postgresql->open(error) == HistoryDatabase::Opened, qPrintable(error));
}

void TestHistoryFilter::sameRowsEveryWay_data()
{
    QTest::addColumn<bool>("onPostgres");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("scanner");
    QTest::addColumn<QStringList>("uids");
    const struct
    {
        const char *name;
        QString action;
        QString scanner;
        // Oldest first; the test reverses the list for the other order.
        QStringList uids;
    } cases[] = {
        {"one character, case as written", "O", "", {"a", "e"}},
        {"two characters", "ok", "", {"d"}},
        {"% is a character", "%", "", {"b"}},
        {"_ is a character", "_", "", {"b"}},
        {"non-ASCII", "üß", "", {"c"}},
        {"quotes", "\"Tag\"", "", {"c"}},
        {"in three texts", "k", "", {"a", "d", "e"}},
        {"nowhere", "zz", "", {}},
        {"with a scanner", "Ok", "SC01", {"a"}},
        {"scanner alone", "", "SC01", {"a", "c", "d"}},
    };
    // The same expected uids serve both drivers, so a difference between their ways of matching
    // text fails one of the two. For example "k" must find a and e by "Ok" and d by "ok", while
    // "ok" finds d alone because case counts.
    for (const bool onPostgres : {false, true}) {
        for (const auto &c : cases) {
            QTest::addRow("%s: %s", onPostgres ? "postgres" : "sqlite", c.name)
                << onPostgres << c.action << c.scanner << c.uids;
        }
    }
}

void TestHistoryFilter::sameRowsEveryWay()
{
    QFETCH(bool, onPostgres);
    QFETCH(QString, action);
    QFETCH(QString, scanner);
    QFETCH(QStringList, uids);
    const HistoryDatabase &db = onPostgres ? *postgresql : *sqlite;
    HistoryFilter filter;
    filter.actionContains = action;
    filter.scannerId = scanner;

    QString error;
    // Counted on a temporary query, so that the queries in the loop below start without a count.
    QCOMPARE(HistoryQuery(db, filter).count(error), qint64(uids.size()));

    QStringList descending = uids;
    std::reverse(descending.begin(), descending.end());
    // Without a count, a search in each row; after a count of a few,
    // through the index.
    for (const bool counted : {false, true}) {
        for (const HistoryOrder &order : {HistoryOrder::oldestFirst(), HistoryOrder::newestFirst()}) {
            // A new query on each pass: one kept from an earlier pass could already have counted,
            // and the uncounted way would go untested.
            HistoryQuery query(db, filter);
            if (counted)
                QCOMPARE(query.count(error), qint64(uids.size()));
            HistoryRows rows;
            // A limit of -1 sets no bound, so the whole result is read from offset 0.
            QVERIFY2(query.select(order, -1, 0, rows, error), qPrintable(error));
            QStringList found;
            while (rows.next())
                found << rows.value(EventField::Uid).toString();
            // A read that broke off early would show here as a shorter list.
            QCOMPARE(found, order.descending ? descending : uids);
        }
    }
}

void TestHistoryFilter::pagesInEitherOrder_data()
{
    QTest::addColumn<bool>("onPostgres");
    QTest::addColumn<QString>("scanner");
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QStringList>("uids");
    QTest::addColumn<int>("total");
    const struct
    {
        const char *name;
        QString scanner;
        // Either an EventField column or HistoryOrder::Arrival, the order in which the events were
        // appended.
        int field;
        bool descending;
        int limit;
        int offset;
        QStringList uids;
        // Rows that match the filter before limit and offset cut them: "past the end" returns no
        // rows and still has a total of 6.
        int total;
    } cases[] = {
        {"oldest first, a tie by arrival", "", EventField::Time, false, -1, 0, {"a", "b", "c", "f", "d", "e"}, 6},
        {"newest first", "", EventField::Time, true, -1, 0, {"e", "d", "f", "c", "b", "a"}, 6},
        {"first page", "", EventField::Time, true, 2, 0, {"e", "d"}, 6},
        {"second page, a tie newest first", "", EventField::Time, true, 2, 2, {"f", "c"}, 6},
        {"last page, short", "", EventField::Time, false, 4, 4, {"d", "e"}, 6},
        {"past the end", "", EventField::Time, false, 2, 6, {}, 6},
        {"no rows asked", "", EventField::Time, false, 0, 0, {}, 6},
        {"from an offset to the end", "", EventField::Time, false, -1, 3, {"f", "d", "e"}, 6},
        {"order of arrival", "", HistoryOrder::Arrival, false, -1, 0, {"a", "b", "c", "d", "e", "f"}, 6},
        {"order of arrival, newest first", "", HistoryOrder::Arrival, true, 3, 0, {"f", "e", "d"}, 6},
        {"by scanner, descending", "", EventField::ScannerId, true, -1, 0, {"f", "e", "b", "d", "c", "a"}, 6},
        {"a scanner's page", "SC01", EventField::Time, true, 2, 0, {"d", "c"}, 3},
    };
    // The tie shows what decides between equal keys. Oldest first gives c before f, as they
    // arrived; newest first turns the tie round too, to e, d, f, c, b, a, so the page with limit 2
    // and offset 2 is f, c. By scanner descending, SC02 likewise gives e before b.
    for (const bool onPostgres : {false, true}) {
        for (const auto &c : cases) {
            QTest::addRow("%s: %s", onPostgres ? "postgres" : "sqlite", c.name)
                << onPostgres << c.scanner << c.field << c.descending << c.limit << c.offset << c.uids
                << c.total;
        }
    }
}

void TestHistoryFilter::pagesInEitherOrder()
{
    QFETCH(bool, onPostgres);
    QFETCH(QString, scanner);
    QFETCH(int, field);
    QFETCH(bool, descending);
    QFETCH(int, limit);
    QFETCH(int, offset);
    QFETCH(QStringList, uids);
    QFETCH(int, total);
    HistoryFilter filter;
    filter.scannerId = scanner;
    HistoryPage page;
    QString error;
    QVERIFY2(HistoryQuery(onPostgres ? *postgresql : *sqlite, filter)
                 .page({field, descending}, limit, offset, page, error),
             qPrintable(error));
    QCOMPARE(page.total, qint64(total));
    QCOMPARE(uidsOf(page.rows), uids);
    // Every field in the record's order, the time as stored.
    for (const QVariantList &row : qAsConst(page.rows)) {
        // Leads from the uid back to its event: "a" is index 0 and "f" is 5. This holds while the
        // uids in Events are single letters in unbroken order from "a"; a new event has to
        // continue the series.
        const ScannerEvent &event = Events.at(row.at(EventField::Uid).toString().at(0).unicode() - 'a');
        QCOMPARE(row.size(), EventFieldCount);
        QCOMPARE(row.at(EventField::Time).toString(), HistoryDatabase::storedTime(event.received));
        QCOMPARE(row.at(EventField::Server).toString(), QStringLiteral("dock"));
        // One column holds the address and port that scan() sets separately.
        QCOMPARE(row.at(EventField::Peer).toString(), QStringLiteral("127.0.0.1:50432"));
        QCOMPARE(row.at(EventField::ScannerId).toString(), event.scannerId);
        QCOMPARE(row.at(EventField::Buttons).toString(), QStringLiteral("Trigger"));
        QCOMPARE(row.at(EventField::Action).toString(), event.actionText);
        QCOMPARE(row.at(EventField::AnswerSent).toBool(), true);
    }
}

void TestHistoryFilter::readsBetweenOtherStatements_data()
{
    QTest::addColumn<bool>("onPostgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
}

// As the view reads while it scrolls: PostgreSQL's client would drop the
// rest of a streamed result at the next statement.
void TestHistoryFilter::readsBetweenOtherStatements()
{
    QFETCH(bool, onPostgres);
    const HistoryDatabase &db = onPostgres ? *postgresql : *sqlite;
    QString error;
    HistoryRows rows;
    QVERIFY2(
        HistoryQuery(db, HistoryFilter())
            .select(HistoryOrder::oldestFirst(), -1, 0, rows, error, HistoryQuery::BetweenOtherStatements),
        qPrintable(error));
    // One row is taken first, so that the result is partly read when the next statement runs.
    QVERIFY(rows.next());
    // The other statement, on the same connection as the open rows.
    QCOMPARE(HistoryQuery(db, HistoryFilter()).count(error), qint64(Events.size()));
    // Starts at 1 for the row already taken above.
    int read = 1;
    while (rows.next())
        ++read;
    // next() returning false does not tell the end from a failure, so the error is looked at
    // separately.
    QVERIFY2(rows.error().isEmpty(), qPrintable(rows.error()));
    QCOMPARE(read, Events.size());
}

void TestHistoryFilter::pageInAThreadOfItsOwn_data()
{
    // QtTest adds columns and rows to the table of the test being prepared, so the other test's
    // data function can fill this one.
    readsBetweenOtherStatements_data();
}

// As a web interface would ask: a connection of the thread's own.
void TestHistoryFilter::pageInAThreadOfItsOwn()
{
    QFETCH(bool, onPostgres);
    const HistoryLocation location = onPostgres ? server : file;
    HistoryPage page;
    QString error;
    bool ok = false;
    // The lambda writes to page, error and ok by reference. They are declared before the thread
    // and read after wait() has succeeded, so the two threads do not use them at the same time.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        // Qt allows an SQL connection to be used only in the thread that created it, so the
        // database is constructed and opened inside the lambda, not taken from the members.
        HistoryDatabase db(location, QStringLiteral("worker"));
        if (db.open(error) == HistoryDatabase::Opened)
            ok = HistoryQuery(db, HistoryFilter()).page(HistoryOrder::newestFirst(), 2, 1, page, error);
    }));
    thread->start();
    QVERIFY(thread->wait(60000));
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(page.total, qint64(Events.size()));
    // Newest first is e, d, f, c, b, a; skipping one and taking two leaves d and f.
    QCOMPARE(uidsOf(page.rows), (QStringList {"d", "f"}));
}

void TestHistoryFilter::readsOnlyWholeIsoTimes_data()
{
    // Local time is Central European, with its clock changes of 2026: on
    // 29 March 02:00 becomes 03:00, on 25 October 03:00 becomes 02:00.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("utc"); // empty: refused
    QTest::newRow("date: local midnight") << "2026-03-07" << "2026-03-06T23:00:00.000Z";
    QTest::newRow("minutes") << "2026-03-07T14:00" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("space for T") << "2026-03-07 14:00" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("seconds and fraction") << "2026-03-07T14:00:05.25" << "2026-03-07T13:00:05.250Z";
    QTest::newRow("comma fraction") << "2026-03-07T14:00:05,5" << "2026-03-07T13:00:05.500Z";
    // Digits past the milliseconds are cut, not rounded: .123999 becomes .123 and not .124.
    QTest::newRow("fraction past ms") << "2026-03-07T13:00:05.123999Z" << "2026-03-07T13:00:05.123Z";
    QTest::newRow("Z") << "2026-03-07T13:00Z" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("offset") << "2026-03-07T14:00+01:00" << "2026-03-07T13:00:00.000Z";
    // A negative offset lies behind UTC, so it is added: 14:00 and 1:30 make 15:30.
    QTest::newRow("offset without colon") << "2026-03-07T14:00-0130" << "2026-03-07T15:30:00.000Z";
    QTest::newRow("offset, hours") << "2026-03-07T14:00+01" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("as the view reads the stored time") << "2026-03-07 13:07:05.042Z" << "2026-03-07T13:07:05.042Z";
    // 02:30 does not exist on this day. It is read as the instant of the change, 01:00 UTC, the
    // same one that 03:00 names in the next row.
    QTest::newRow("skipped hour: the change") << "2026-03-29T02:30" << "2026-03-29T01:00:00.000Z";
    QTest::newRow("after the skipped hour") << "2026-03-29T03:00" << "2026-03-29T01:00:00.000Z";
    // 02:30 comes twice on this day, at 00:30 UTC in summer time and at 01:30 UTC in winter time.
    // Without an offset the first is meant; the row with +01:00 reaches the second.
    QTest::newRow("repeated hour: the first") << "2026-10-25T02:30" << "2026-10-25T00:30:00.000Z";
    QTest::newRow("after the repeated hour") << "2026-10-25T03:00" << "2026-10-25T02:00:00.000Z";
    QTest::newRow("repeated hour with offset") << "2026-10-25T02:30+01:00" << "2026-10-25T01:30:00.000Z";

    // The rows from here on must be refused as a whole, not read up to the part that fails or
    // carried over: hour 24 is not the next midnight and 30 February is not 2 March.
    QTest::newRow("hour only") << "2026-03-29T12" << "";
    QTest::newRow("hour 25") << "2026-03-29T25:00" << "";
    QTest::newRow("hour 24") << "2026-03-29T24:00" << "";
    QTest::newRow("minute 60") << "2026-03-29T12:60" << "";
    QTest::newRow("second 60") << "2026-03-29T12:00:60" << "";
    QTest::newRow("text after the date") << "2026-03-29xyz" << "";
    QTest::newRow("12-hour clock") << "2026-03-29 12:00 PM" << "";
    QTest::newRow("time only") << "12:00" << "";
    QTest::newRow("T and nothing") << "2026-03-29T" << "";
    QTest::newRow("empty fraction") << "2026-03-29T12:00:00." << "";
    QTest::newRow("30 February") << "2026-02-30" << "";
    QTest::newRow("month 13") << "2026-13-01" << "";
    QTest::newRow("one-digit month") << "2026-3-07" << "";
    QTest::newRow("offset on a date") << "2026-03-07Z" << "";
    QTest::newRow("offset of 24 h") << "2026-03-07T14:00+24:00" << "";
    QTest::newRow("offset minutes 60") << "2026-03-07T14:00+01:60" << "";
    QTest::newRow("space around") << " 2026-03-07" << "";
    // These and the Arabic-Indic digits are decimal digits to Unicode, so a parser that asks
    // QChar::isDigit() would let them through.
    QTest::newRow("wide digits") << QString::fromUtf8("２０２６-03-07") << "";
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٢٠٢٦-03-07") << "";
    QTest::newRow("empty") << "" << "";
}

void TestHistoryFilter::readsOnlyWholeIsoTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const QDateTime time = parseHistoryTime(text);
    // A refused text gives an invalid time, turned here into a null string, which Qt compares
    // equal to the empty one in the table.
    QCOMPARE(time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString(), utc);
}

OVD_TEST_GUILESS_MAIN(TestHistoryFilter)
#include "tst_historyfilter.moc"

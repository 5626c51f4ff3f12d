#include "history/historydatabase.h"
#include "history/historyfilter.h"
#include "history/historywriter.h"
#include "postgresserver.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <memory>

namespace {

constexpr int UidColumn = 5;

ScannerEvent scan(const QString &scanner, const QString &uid, const QString &action, int hour)
{
    ScannerEvent e;
    e.scannerId = scanner;
    e.uidType = QStringLiteral("EPC");
    e.uid = uid;
    e.buttons = QStringLiteral("Trigger ");
    e.actionText = action;
    e.received = QDateTime(QDate(2026, 3, 7), QTime(hour, 0), Qt::UTC);
    e.peer = QHostAddress(QStringLiteral("127.0.0.1"));
    e.peerPort = 50432;
    e.answerSent = true;
    return e;
}

// Action texts that a search by index and a search in each row could tell
// apart: case, LIKE's wildcards, non-ASCII, one and two characters.
const QVector<ScannerEvent> Events{
    scan("SC01", "a", "Ok", 10),
    scan("SC02", "b", "100% sure_x", 11),
    scan("SC01", "c", "Grüße, \"Tag\"", 12),
    scan("SC01", "d", "ok", 13),
    scan("SC02", "e", "Ok", 14),
};

} // namespace

// The filters' SQL on both drivers: the count finds "action contains"
// through the distinct action texts of the index, the rows either that way
// or by a search in each row; all of them give the same rows.
class TestHistoryFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameRowsEveryWay_data();
    void sameRowsEveryWay();
    void readsOnlyWholeIsoTimes_data();
    void readsOnlyWholeIsoTimes();

private:
    QTemporaryDir dir;
    PostgresServer postgres;
    std::unique_ptr<HistoryDatabase> sqlite;
    std::unique_ptr<HistoryDatabase> postgresql;
};

void TestHistoryFilter::initTestCase()
{
    // The local time of readsOnlyWholeIsoTimes(); set before Qt reads the zone.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
    QVERIFY2(postgres.start(), qPrintable(postgres.errorText()));
    QVERIFY2(postgres.createDatabase(QStringLiteral("filters")), qPrintable(postgres.errorText()));
    HistoryLocation server;
    server.driver = HistoryLocation::PostgreSQL;
    server.host = postgres.socketDir();
    server.port = postgres.port();
    server.database = QStringLiteral("filters");
    server.user = QStringLiteral("postgres");
    const HistoryLocation file = HistoryLocation::sqliteFile(dir.filePath(QStringLiteral("events.sqlite")));
    for (const HistoryLocation &location : {file, server}) {
        HistoryWriter writer(location, QStringLiteral("dock"), 0);
        writer.start();
        for (const ScannerEvent &event : Events)
            QVERIFY(writer.append(event));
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

    QSqlQuery count(db.database());
    QVERIFY2(filter.prepare(count, filter.countSql(db)) && count.exec() && count.next(),
             qPrintable(count.lastError().text()));
    QCOMPARE(count.value(0).toInt(), uids.size());

    QStringList descending = uids;
    std::reverse(descending.begin(), descending.end());
    // -1: count unknown, a search in each row; 0: through the index.
    for (const qint64 expectedRows : {qint64(-1), qint64(0)}) {
        for (const QString &order : {QStringLiteral("time"), QStringLiteral("time DESC")}) {
            QSqlQuery select(db.database());
            QVERIFY2(filter.prepare(select, filter.selectSql(db, order, expectedRows)) && select.exec(),
                     qPrintable(select.lastError().text()));
            QStringList found;
            while (select.next())
                found << select.value(UidColumn).toString();
            QCOMPARE(found, order == QLatin1String("time") ? uids : descending);
        }
    }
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
    QTest::newRow("fraction past ms") << "2026-03-07T13:00:05.123999Z" << "2026-03-07T13:00:05.123Z";
    QTest::newRow("Z") << "2026-03-07T13:00Z" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("offset") << "2026-03-07T14:00+01:00" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("offset without colon") << "2026-03-07T14:00-0130" << "2026-03-07T15:30:00.000Z";
    QTest::newRow("offset, hours") << "2026-03-07T14:00+01" << "2026-03-07T13:00:00.000Z";
    QTest::newRow("as the view reads the stored time") << "2026-03-07 13:07:05.042Z" << "2026-03-07T13:07:05.042Z";
    QTest::newRow("skipped hour: the change") << "2026-03-29T02:30" << "2026-03-29T01:00:00.000Z";
    QTest::newRow("after the skipped hour") << "2026-03-29T03:00" << "2026-03-29T01:00:00.000Z";
    QTest::newRow("repeated hour: the first") << "2026-10-25T02:30" << "2026-10-25T00:30:00.000Z";
    QTest::newRow("after the repeated hour") << "2026-10-25T03:00" << "2026-10-25T02:00:00.000Z";
    QTest::newRow("repeated hour with offset") << "2026-10-25T02:30+01:00" << "2026-10-25T01:30:00.000Z";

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
    QTest::newRow("wide digits") << QString::fromUtf8("２０２６-03-07") << "";
    QTest::newRow("Arabic-Indic digits") << QString::fromUtf8("٢٠٢٦-03-07") << "";
    QTest::newRow("empty") << "" << "";
}

void TestHistoryFilter::readsOnlyWholeIsoTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, utc);
    const QDateTime time = parseHistoryTime(text);
    QCOMPARE(time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString(), utc);
}

OVD_TEST_GUILESS_MAIN(TestHistoryFilter)
#include "tst_historyfilter.moc"

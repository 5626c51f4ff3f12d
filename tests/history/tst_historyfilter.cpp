#include "historydatabase.h"
#include "historyfilter.h"
#include "historywriter.h"
#include "postgresserver.h"
#include "scannerevent.h"
#include "testmain.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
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

private:
    QTemporaryDir dir;
    PostgresServer postgres;
    std::unique_ptr<HistoryDatabase> sqlite;
    std::unique_ptr<HistoryDatabase> postgresql;
};

void TestHistoryFilter::initTestCase()
{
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

OVD_TEST_GUILESS_MAIN(TestHistoryFilter)
#include "tst_historyfilter.moc"

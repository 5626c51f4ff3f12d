/*
 * Checks the history against a real PostgreSQL server, which some tests stop and start again while
 * events keep coming. initTestCase() starts it and creates one database for each test, so row
 * counts do not mix. One test drives a HistoryWriter directly; the others run the service with an
 * INI, send barcodes over TCP and read the stored rows through connections of their own. The tests
 * share the one server, so a test that stops it has to start it again before it ends. Password is
 * put into each location and INI so that the messages can be searched for it.
 */
#include "history/historydatabase.h"
#include "historytestsupport.h"
#include "support/sinklines.h"
#include "history/historywriter.h"
#include "postgresserver.h"
#include "scannerburst.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

namespace {

// Never accepted or needed (the test's server trusts local connections), so
// any place it shows up in is a leak.
const QString Password = QStringLiteral("pw-7f3a9c-secret");

// Its UID, 1234, is the one that the tags in twoServersOneHistory() give the green action.
const QByteArray Notification = barcodeNotification("1234");

// Sends one notification and waits until the server closes the connection, for 15 seconds at most.
// The result says that the notification was handed over; what came back is not looked at, and the
// test reads answer_sent from the rows instead.
bool exchange(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000) || socket.write(Notification) != Notification.size())
        return false;
    QElapsedTimer clock;
    clock.start();
    // There is no event loop here, so the socket's state advances inside waitForReadyRead(). The
    // short wait lets the loop look at the clock again when nothing arrives.
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000)
        socket.waitForReadyRead(100);
    return true;
}

// The uid is the running number, so a lost, doubled or misplaced event can be told from the rows.
// The action text carries non-ASCII letters, a comma and quotes through the database.
ScannerEvent numbered(int n)
{
    ScannerEvent e;
    e.scannerId = QStringLiteral("SC01");
    e.uidType = QStringLiteral("EPC");
    e.uid = QString::number(n);
    e.actionText = QStringLiteral("Grüße, \"%1\"").arg(n);
    e.received = QDateTime::currentDateTimeUtc();
    e.answer = QByteArray::fromHex("02000DFF7201012101000A04EB");
    e.answerSent = true;
    return e;
}

} // namespace

class TestHistoryPostgres : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void twoServersOneHistory();
    void catchesUpAfterAnOutage();
    void serviceCatchesUpAfterAnOutage();
    void killedInAnOutageSpoolsInTheConfigFolder();

private:
    HistoryLocation location(const QString &database) const;
    QString historySection(const QString &database, const QString &server) const;
    // Number of rows in the database, or -1 when it cannot be opened.
    int rows(const QString &database);

    PostgresServer postgres;
};

// The names must match those the tests pass to location() and historySection(). All four are
// created here, before a test stops the server.
void TestHistoryPostgres::initTestCase()
{
    QVERIFY2(postgres.start(), qPrintable(postgres.errorText()));
    QVERIFY2(postgres.createDatabase(QStringLiteral("shared")), qPrintable(postgres.errorText()));
    QVERIFY2(postgres.createDatabase(QStringLiteral("outage")), qPrintable(postgres.errorText()));
    QVERIFY2(postgres.createDatabase(QStringLiteral("service-outage")), qPrintable(postgres.errorText()));
    QVERIFY2(postgres.createDatabase(QStringLiteral("killed-outage")), qPrintable(postgres.errorText()));
}

HistoryLocation TestHistoryPostgres::location(const QString &database) const
{
    HistoryLocation where;
    where.driver = HistoryLocation::PostgreSQL;
    where.host = postgres.socketDir();
    where.port = postgres.port();
    where.database = database;
    where.user = QStringLiteral("postgres");
    where.password = Password;
    return where;
}

// The INI form of location(), for programs started as processes of their own. The last arg() call
// fills its three places in one pass, so a percent sign in one of these values would not be taken
// for a place of the next. The text begins with its own section header and can follow any other
// section.
QString TestHistoryPostgres::historySection(const QString &database, const QString &server) const
{
    return QStringLiteral("[History]\nDriver=QPSQL\nHost=%1\nPort=%2\nDatabase=%3\nUser=postgres\nPassword=%4\n"
                          "ServerName=%5\n")
        .arg(postgres.socketDir())
        .arg(postgres.port())
        .arg(database, Password, server);
}

int TestHistoryPostgres::rows(const QString &database)
{
    // A new connection on each call, so a poll does not hold on to one from before an outage.
    HistoryDatabase db(location(database), QStringLiteral("count"));
    QString error;
    // With -1 a failed connection cannot pass for an empty history, and a QTRY comparison goes on
    // polling.
    return db.open(error) == HistoryDatabase::Opened ? historyRows(db).size() : -1;
}

void TestHistoryPostgres::twoServersOneHistory()
{
    const QString tags = QStringLiteral("[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
    ServiceRun roomA;
    ServiceRun roomB;
    QVERIFY(roomA.start(tags + historySection(QStringLiteral("shared"), QStringLiteral("room-a"))));
    QVERIFY(roomB.start(tags + historySection(QStringLiteral("shared"), QStringLiteral("room-b"))));
    // One event for room-a and two for room-b: the unequal numbers would show rows filed under the
    // wrong server name.
    QVERIFY(exchange(roomA.port()));
    QVERIFY(exchange(roomB.port()));
    QVERIFY(exchange(roomB.port()));
    // The rows may arrive after the exchange is over, so they are polled for; the services are
    // stopped only once all three are there.
    QTRY_COMPARE_WITH_TIMEOUT(rows(QStringLiteral("shared")), 3, 60000);
    for (ServiceRun *run : {&roomA, &roomB}) {
        run->signal(SIGTERM);
        QCOMPARE(run->waitForExit(), 0);
        // Read after the exit, so that messages from the shutdown are searched too.
        for (const QString &line : run->errorLines())
            QVERIFY2(!line.contains(Password), qPrintable(line));
        // The file with the password is its owner's alone.
        QCOMPARE(QFile(run->iniPath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }

    // The tool finds the same history through either server's INI.
    for (ServiceRun *run : {&roomA, &roomB}) {
        QProcess tool;
        tool.start(QStringLiteral(OVD_HISTORY_PROGRAM),
                   {QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("jsonl"),
                    QStringLiteral("--config-dir"), run->configDir()});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        QMap<QString, int> servers;
        // Output that ends in a newline leaves an empty piece after the split, which is skipped
        // below.
        for (const QByteArray &line : tool.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject row = QJsonDocument::fromJson(line).object();
            QCOMPARE(row.value("uid").toString(), QStringLiteral("1234"));
            QCOMPARE(row.value("action").toString(), QStringLiteral("Ok"));
            // A missing or non-boolean field counts as false and fails.
            QCOMPARE(row.value("answer_sent").toBool(false), true);
            ++servers[row.value("server").toString()];
        }
        QCOMPARE(servers.value(QStringLiteral("room-a")), 1);
        QCOMPARE(servers.value(QStringLiteral("room-b")), 2);
    }
}

// The database goes away for five seconds in the middle of a burst: the
// failure is told once, the events wait, and every one of them arrives.
void TestHistoryPostgres::catchesUpAfterAnOutage()
{
    // Declared before the writer and so destroyed after it, as the writer is given a pointer to
    // it.
    MessageSink sink;
    SinkLines warnings(&sink);
    HistoryWriter writer(location(QStringLiteral("outage")), QStringLiteral("dock"), 0);
    writer.setMessageSink(&sink);
    // Milliseconds. At this interval many tries can fall into the five seconds of the outage,
    // which gives the check for a single failure message its point.
    writer.setRetryInterval(250);
    writer.start();
    int sent = 0;
    for (; sent < 100; ++sent)
        writer.append(numbered(sent));
    // The first hundred are in the database before it stops, so the outage interrupts a writer
    // that was already working.
    QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(100), 60000);

    QVERIFY2(postgres.stop(), qPrintable(postgres.errorText()));
    QElapsedTimer outage;
    outage.start();
    while (!outage.hasExpired(5000)) {
        // Twenty events about every 100 ms. How many rounds fit depends on the machine, so later
        // checks compare with sent and not with a fixed number.
        for (int i = 0; i < 20; ++i)
            writer.append(numbered(sent++));
        QTest::qWait(100);
    }
    QCOMPARE(writer.status().state, HistoryWriter::Failing);
    QVERIFY(!writer.problemText().contains(Password));
    // The writer still has the location from before the outage, so the server has to come back at
    // the same socket folder and port, with its data.
    QVERIFY2(postgres.start(), qPrintable(postgres.errorText()));
    // New events join while older ones may still be waiting; the check of the order below shows
    // whether any of them overtook.
    for (int i = 0; i < 100; ++i)
        writer.append(numbered(sent++));

    QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(sent), 60000);
    QCOMPARE(writer.status().lost, qint64(0));
    writer.stop();
    // Counts the rows themselves, apart from what the writer reports as written.
    QCOMPARE(rows(QStringLiteral("outage")), sent);
    QCOMPARE(warnings.count(QStringLiteral("History: cannot write to PostgreSQL database outage")), 1);
    QCOMPARE(warnings.count(QStringLiteral("History: writing to PostgreSQL database outage")), 1);
    for (const QString &line : warnings.lines())
        QVERIFY2(!line.contains(Password), qPrintable(line));

    // Every number once, in the order appended.
    HistoryDatabase db(location(QStringLiteral("outage")), QStringLiteral("order"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    const QVector<QVariantMap> all = historyRows(db);
    // The number of rows was compared with sent above, so matching each index to its uid leaves no
    // room for a gap or a double.
    for (int i = 0; i < all.size(); ++i)
        QCOMPARE(all.at(i).value("uid").toString(), QString::number(i));
}

// The same through the real service: PostgreSQL stops in the middle of a
// burst, every answer still comes, and once the database is back every event
// is there exactly once.
void TestHistoryPostgres::serviceCatchesUpAfterAnOutage()
{
    const QString database = QStringLiteral("service-outage");
    // Every barcode gets the green answer, so each event is told by its own.
    const QString tags = QStringLiteral("[Tags]\n1\\UID=UNKNOWN\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
    ServiceRun run;
    QVERIFY(run.start(tags + historySection(database, QStringLiteral("dock-3"))));

    // Three bursts of this size use the barcodes 0000 to 0049, 0050 to 0099 and 0100 to 0149, so
    // no barcode is sent twice.
    constexpr int Part = 50;
    QCOMPARE(scannerBurst(run.port(), numberedBarcodes(0, Part)), QVector<QByteArray>(Part, greenAnswer()));
    QVERIFY2(postgres.stop(), qPrintable(postgres.errorText()));
    QElapsedTimer outage;
    outage.start();
    // Sent while the database is down: each scanner must still receive exactly the green answer.
    QCOMPARE(scannerBurst(run.port(), numberedBarcodes(Part, Part)), QVector<QByteArray>(Part, greenAnswer()));
    const QString failed = QStringLiteral("History: cannot write to PostgreSQL database %1").arg(database);
    QVERIFY2(run.waitForErrorLine(failed), qPrintable(run.errorLines().join(QLatin1Char('\n'))));
    // An outage of five seconds is the fault; nothing tells its end.
    QTest::qWait(int(qMax<qint64>(0, 5000 - outage.elapsed())));
    QVERIFY2(postgres.start(), qPrintable(postgres.errorText()));
    QCOMPARE(scannerBurst(run.port(), numberedBarcodes(2 * Part, Part)), QVector<QByteArray>(Part, greenAnswer()));

    QVERIFY2(run.waitForErrorLine(QStringLiteral("History: writing to PostgreSQL database %1 on ").arg(database),
                                  60000),
             qPrintable(run.errorLines().join(QLatin1Char('\n'))));
    QTRY_COMPARE_WITH_TIMEOUT(rows(database), 3 * Part, 60000);
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    const QStringList errors = run.errorLines();
    // The failure line was waited for above; this counts it over the whole run, as it must not be
    // repeated for each try.
    int told = 0;
    for (const QString &line : errors) {
        QVERIFY2(!line.contains(Password), qPrintable(line));
        // The writer's message says it; the driver is not to add its own.
        QVERIFY2(!line.startsWith(QLatin1String("QPSQLDriver::")), qPrintable(line));
        told += line.startsWith(failed) ? 1 : 0;
    }
    QCOMPARE(told, 1);

    HistoryDatabase db(location(database), QStringLiteral("service rows"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QStringList uids;
    for (const QVariantMap &row : historyRows(db)) {
        QCOMPARE(row.value("server").toString(), QStringLiteral("dock-3"));
        uids.append(row.value("uid").toString());
    }
    // The scanners are connected at the same time, so their order of arrival is not fixed. The
    // barcodes are padded to four digits, so sorting as text is sorting by number: "0099" comes
    // before "0100".
    uids.sort();
    QStringList sent;
    for (const QByteArray &code : numberedBarcodes(0, 3 * Part))
        sent.append(QString::fromLatin1(code));
    // Comparing the full sorted lists finds lost and doubled events alike.
    QCOMPARE(uids, sent);
}

// Killed while the database server is away: the answered events wait in
// history.spool in the config folder and are written once, by the next
// start, when the server is back.
void TestHistoryPostgres::killedInAnOutageSpoolsInTheConfigFolder()
{
    const QString database = QStringLiteral("killed-outage");
    const QString tags = QStringLiteral("[Tags]\n1\\UID=UNKNOWN\n1\\Action=Ok_LED-Green,0,10\nsize=1\n");
    ServiceRun run;
    const QString spool = run.configDir() + QStringLiteral("/history.spool");
    QVERIFY(run.start(tags + historySection(database, QStringLiteral("dock-4"))));
    // One event goes through first and its row is awaited, so the service has reached the database
    // before the outage begins.
    QCOMPARE(scannerBurst(run.port(), numberedBarcodes(0, 1)), QVector<QByteArray>{greenAnswer()});
    QTRY_COMPARE_WITH_TIMEOUT(rows(database), 1, 30000);

    constexpr int Part = 50;
    QVERIFY2(postgres.stop(), qPrintable(postgres.errorText()));
    QCOMPARE(scannerBurst(run.port(), numberedBarcodes(1, Part)), QVector<QByteArray>(Part, greenAnswer()));
    QVERIFY2(run.waitForErrorLine(QStringLiteral("History: cannot write to PostgreSQL database %1").arg(database)),
             qPrintable(run.errorLines().join(QLatin1Char('\n'))));
    // The events have to be in the spool before the kill, since what the process holds in memory
    // goes with it.
    QVERIFY(QFileInfo(spool).size() > 0);
    run.signal(SIGKILL);
    // -1 stands for an end by a signal, where the orderly stops give 0.
    QCOMPARE(run.waitForExit(), -1);

    QVERIFY2(postgres.start(), qPrintable(postgres.errorText()));
    // The same ServiceRun, and so the same config folder, where the new process finds the spool.
    QVERIFY(run.start(QString()));
    // The spool's removal is taken as the sign that its events were dealt with; the rows are
    // checked after the service has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(spool), 60000);
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);

    HistoryDatabase db(location(database), QStringLiteral("killed rows"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QStringList uids;
    for (const QVariantMap &row : historyRows(db))
        uids.append(row.value("uid").toString());
    uids.sort();
    QStringList sent;
    // 51 barcodes, 0000 from before the outage and 0001 to 0050 from within it. An event written
    // again from the spool would appear twice and fail the comparison.
    for (const QByteArray &code : numberedBarcodes(0, 1 + Part))
        sent.append(QString::fromLatin1(code));
    QCOMPARE(uids, sent);
}

OVD_TEST_GUILESS_MAIN(TestHistoryPostgres)
#include "tst_historypostgres.moc"

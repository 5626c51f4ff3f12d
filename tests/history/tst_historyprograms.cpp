#include "frame.h"
#include "historydatabase.h"
#include "historytestsupport.h"
#include "servicerun.h"
#include "testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/socket.h>

namespace {

QByteArray frame(const QByteArray &payload)
{
    QByteArray bytes(payload.size() + Frame::Overhead, '\0');
    buildFrame(payload.constData(), payload.size(), bytes.data());
    return bytes;
}

// Scanner "SC01" reporting the barcode 1234 with the trigger pressed.
const QByteArray Notification = frame(QByteArray::fromHex(
    "22 00 81 05 00 00 00 00 C2 00 04 31 32 33 34 01 00 00 04 53 43 30 31"));
const QString GreenAnswerHex = QStringLiteral("02000DFF7201012101000A04EB");

const QString Ini = QStringLiteral("[General]\n[Tags]\n1\\UID=1234\n1\\Action=Ok_LED-Green,0,10\nsize=1\n"
                                   "[History]\nServerName=gate-2\n");

// One scanner exchange; `reset` closes with a reset during the server's
// pause before the answer, so the answer is not sent.
bool exchange(quint16 port, bool reset, quint16 &localPort)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000) || socket.write(Notification) != Notification.size()
        || !socket.waitForBytesWritten(10000))
        return false;
    localPort = socket.localPort();
    if (reset) {
        QTest::qWait(100);
        const linger hard{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        socket.abort();
        return true;
    }
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000)
        socket.waitForReadyRead(100);
    return true;
}

int rowsIn(const QString &path)
{
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("poll"));
    QString error;
    return db.open(error) == HistoryDatabase::Opened ? historyRows(db).size() : -1;
}

} // namespace

class TestHistoryPrograms : public QObject
{
    Q_OBJECT

private slots:
    void eventsBecomeRowsAndStay_data();
    void eventsBecomeRowsAndStay();
    void disabledWritesNothing();
    void killedInABurstLeavesAWholeFile();
};

void TestHistoryPrograms::eventsBecomeRowsAndStay_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("service") << QStringLiteral(OVD_SERVER_PROGRAM) << QStringList();
#ifdef OVD_PROGRAM // a build without the desktop program has no window
    QTest::newRow("window") << QStringLiteral(OVD_PROGRAM)
                            << QStringList{QStringLiteral("-platform"), QStringLiteral("offscreen")};
#endif
}

void TestHistoryPrograms::eventsBecomeRowsAndStay()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    ServiceRun run(program);
    const QString path = run.configDir() + QStringLiteral("/events.sqlite");
    QVERIFY(run.start(Ini, arguments));
    quint16 sentFrom = 0;
    quint16 resetFrom = 0;
    QVERIFY(exchange(run.port(), false, sentFrom));
    QVERIFY(exchange(run.port(), true, resetFrom));
    // Written while the program runs, not only at its end.
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(path), 2, 30000);
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);

    QVERIFY(run.start(QString(), arguments));
    quint16 againFrom = 0;
    QVERIFY(exchange(run.port(), false, againFrom));
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);

    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("check"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    const QVector<QVariantMap> rows = historyRows(db);
    QCOMPARE(rows.size(), 3);
    const quint16 peers[] = {sentFrom, resetFrom, againFrom};
    const bool sent[] = {true, false, true};
    for (int i = 0; i < 3; ++i) {
        const QVariantMap &row = rows.at(i);
        QCOMPARE(row.value("server").toString(), QStringLiteral("gate-2"));
        QCOMPARE(row.value("peer").toString(), QStringLiteral("127.0.0.1:%1").arg(peers[i]));
        QCOMPARE(row.value("scanner_id").toString(), QStringLiteral("SC01"));
        QCOMPARE(row.value("uid_type").toString(), QStringLiteral("Barcode"));
        QCOMPARE(row.value("uid").toString(), QStringLiteral("1234"));
        QCOMPARE(row.value("buttons").toString(), QStringLiteral("Trigger"));
        QCOMPARE(row.value("action").toString(), QStringLiteral("Ok"));
        QCOMPARE(row.value("answer").toString(), GreenAnswerHex);
        QCOMPARE(row.value("answer_sent").toBool(), sent[i]);
        const QDateTime time = QDateTime::fromString(row.value("time").toString() + QStringLiteral("Z"),
                                                     QStringLiteral("yyyy-MM-dd HH:mm:ss.zzzt"));
        QVERIFY2(time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 300,
                 qPrintable(row.value("time").toString()));
    }
    // [History] is the user's: read, never rewritten.
    const QByteArray ini = [&] {
        QFile file(run.iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QVERIFY2(ini.contains("[History]\nServerName=gate-2\n") && !ini.contains("Enabled"), ini.constData());
}

void TestHistoryPrograms::disabledWritesNothing()
{
    ServiceRun run;
    QVERIFY(run.start(Ini + QStringLiteral("Enabled=false\n")));
    quint16 from = 0;
    QVERIFY(exchange(run.port(), false, from));
    QVERIFY(run.waitForOutputLines(1));
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    QVERIFY(!QFileInfo::exists(run.configDir() + QStringLiteral("/events.sqlite")));
}

// SIGKILL while batches are written: the file passes SQLite's integrity
// check, and every row that is there is whole.
void TestHistoryPrograms::killedInABurstLeavesAWholeFile()
{
    ServiceRun run;
    const QString path = run.configDir() + QStringLiteral("/events.sqlite");
    QVERIFY(run.start(Ini));
    constexpr int Scanners = 300;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < Scanners; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), run.port());
        socket->write(Notification);
        sockets.push_back(std::move(socket));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rowsIn(path) > 0, 60000);
    run.signal(SIGKILL);
    QCOMPARE(run.waitForExit(), -1);
    sockets.clear();

    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("after kill"));
    QString error;
    QCOMPARE(db.open(error, true), HistoryDatabase::Opened);
    QSqlQuery check(db.database());
    QVERIFY(check.exec(QStringLiteral("PRAGMA integrity_check")) && check.next());
    QCOMPARE(check.value(0).toString(), QStringLiteral("ok"));
    check.finish();
    const QVector<QVariantMap> rows = historyRows(db);
    QVERIFY(!rows.isEmpty() && rows.size() <= Scanners);
    for (const QVariantMap &row : rows) {
        QCOMPARE(row.value("uid").toString(), QStringLiteral("1234"));
        QCOMPARE(row.value("server").toString(), QStringLiteral("gate-2"));
        QCOMPARE(row.value("answer").toString(), GreenAnswerHex);
    }
}

OVD_TEST_GUILESS_MAIN(TestHistoryPrograms)
#include "tst_historyprograms.moc"

#include "history/historydatabase.h"
#include "historytestsupport.h"
#include "scannerburst.h"
#include "support/servicerun.h"
#include "support/testmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QByteArray Notification = barcodeNotification("1234");
const QString GreenAnswerHex = QString::fromLatin1(greenAnswer().toHex().toUpper());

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

// A tmpfs of `size` mounted on a temporary folder while it lives (root only).
class SmallDisk
{
public:
    explicit SmallDisk(const QString &size)
    {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                              QStringLiteral("size=") + size, QStringLiteral("ovd-test"), folder.path()});
        mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
        if (!mounted)
            error = QString::fromLocal8Bit(mount.readAll()).trimmed() + mount.errorString();
    }
    ~SmallDisk()
    {
        // Lazily when busy: a program that still holds a file there must not
        // leave the mount behind.
        if (mounted && QProcess::execute(QStringLiteral("umount"), {folder.path()}) != 0)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder.path()});
    }

    bool isMounted() const { return mounted; }
    QString errorText() const { return error; }
    QString path() const { return folder.path(); }

    // Takes what room is left with one file, which grows on each call;
    // false when it could not.
    bool fill(const QString &name) const
    {
        QFile filler(folder.filePath(name));
        if (!filler.open(QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
        filler.close();
        return QFileInfo(filler).size() > 0;
    }

private:
    Q_DISABLE_COPY(SmallDisk)

    QTemporaryDir folder;
    bool mounted = false;
    QString error;
};

enum KillMoment { AtLastAnswer, AtRandomMoment };

struct KilledBurst
{
    QSet<QString> answered; // the barcodes whose scanner received its answer
    bool killed = false;
};

// One scanner for each barcode, all at once; the program is killed the
// moment the last answer arrives, or at a random moment while they come.
KilledBurst burstUntilKilled(ServiceRun &run, const QVector<QByteArray> &barcodes, KillMoment moment)
{
    KilledBurst burst;
    const qint64 pid = run.processId();
    const auto kill = [&burst, pid] {
        if (!burst.killed)
            ::kill(pid_t(pid), SIGKILL);
        burst.killed = true;
    };
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (const QByteArray &barcode : barcodes) {
        auto socket = std::make_unique<QTcpSocket>();
        QTcpSocket *raw = socket.get();
        const QString uid = QString::fromLatin1(barcode);
        QObject::connect(raw, &QTcpSocket::readyRead, raw, [raw, uid, &burst, &barcodes, moment, kill] {
            // Answers the system had taken in before the kill still count.
            if (raw->readAll().isEmpty())
                return;
            burst.answered.insert(uid);
            if (moment == AtLastAnswer && burst.answered.size() == barcodes.size())
                kill();
        });
        socket->connectToHost(QHostAddress::LocalHost, run.port());
        socket->write(barcodeNotification(barcode));
        sockets.push_back(std::move(socket));
    }
    QTimer randomKill;
    randomKill.setSingleShot(true);
    QObject::connect(&randomKill, &QTimer::timeout, &randomKill, kill);
    // The answers come from 500 ms on, over a longer time for a larger burst.
    if (moment == AtRandomMoment)
        randomKill.start(int(QRandomGenerator::global()->bounded(450, 900 + barcodes.size())));
    const QDeadlineTimer deadline(60000);
    while (!burst.killed && !deadline.hasExpired())
        QTest::qWait(5);
    QTest::qWait(200);
    return burst;
}

// How often each UID is in the history.
QHash<QString, int> uidCounts(const QString &path)
{
    QHash<QString, int> counts;
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("counts"));
    QString error;
    if (db.open(error) != HistoryDatabase::Opened)
        return counts;
    for (const QVariantMap &row : historyRows(db))
        ++counts[row.value(QStringLiteral("uid")).toString()];
    return counts;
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
    void answersWhileAnotherProcessHoldsTheLock();
    void fullDiskDelaysOnlyTheRows();
    void answeredEventsSurviveAKill_data();
    void answeredEventsSurviveAKill();

private:
    // After a fault has gone: the program says it writes again, `rows` rows
    // arrive, and it ends well having said the failure and the resumption
    // once each.
    void resumesWithEveryRow(ServiceRun &run, const QString &path, int rows);
};

void TestHistoryPrograms::resumesWithEveryRow(ServiceRun &run, const QString &path, int rows)
{
    QVERIFY(run.waitForErrorLine(QStringLiteral("History: writing to %1 again").arg(path)));
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(path), rows, 30000);
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    const QStringList errors = run.errorLines();
    QVERIFY2(countStarting(errors, QStringLiteral("History: cannot write")) == 1
                 && countStarting(errors, QStringLiteral("History: writing to")) == 1,
             qPrintable(errors.join(QLatin1Char('\n'))));
}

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

// Another process holds SQLite's write lock longer than the writer waits for
// it: every answer comes while the lock is still held, the program says once
// that it cannot write, and once the lock is gone every row arrives.
void TestHistoryPrograms::answersWhileAnotherProcessHoldsTheLock()
{
    ServiceRun run;
    const QString path = run.configDir() + QStringLiteral("/events.sqlite");
    QVERIFY(run.start(Ini));
    QCOMPARE(scannerBurst(run.port(), {"1234"}), QVector<QByteArray>{greenAnswer()});
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(path), 1, 30000);

    constexpr int Scanners = 100;
    {
        // The server is a process of its own: a lock of this one is another
        // process's to it.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(path);
        QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
        QSqlQuery lock(holder);
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));

        const QVector<QByteArray> answers = scannerBurst(run.port(), QVector<QByteArray>(Scanners, "1234"));
        QCOMPARE(answers, QVector<QByteArray>(Scanners, greenAnswer()));
        QVERIFY2(run.waitForErrorLine(QStringLiteral("History: cannot write to %1: database is locked").arg(path)),
                 qPrintable(run.errorLines().join(QLatin1Char('\n'))));
        QCOMPARE(rowsIn(path), 1);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
        lock.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));

    resumesWithEveryRow(run, path, 1 + Scanners);
}

// The history's file system runs full for a while: the answers go on, the
// failure is said once however often the writer tries again, and once there
// is room every event that waited is written.
void TestHistoryPrograms::fullDiskDelaysOnlyTheRows()
{
    if (::geteuid() != 0)
        QSKIP("Mounting a small tmpfs for the history needs root.");
    const SmallDisk disk(QStringLiteral("1m"));
    if (!disk.isMounted())
        QSKIP(qPrintable(QStringLiteral("Cannot mount a tmpfs: ") + disk.errorText()));

    ServiceRun run;
    const QString path = disk.path() + QStringLiteral("/events.sqlite");
    QVERIFY(run.start(Ini + QStringLiteral("File=%1\n").arg(path)));
    QCOMPARE(scannerBurst(run.port(), {"1234"}), QVector<QByteArray>{greenAnswer()});
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(path), 1, 30000);

    constexpr int Scanners = 100;
    QVERIFY(disk.fill(QStringLiteral("filler")));
    // What the program frees (SQLite drops its WAL file when the writer
    // closes the connection after a failure) is taken again at once, as a
    // disk that another program fills would.
    QTimer topUp;
    QObject::connect(&topUp, &QTimer::timeout, &topUp, [&disk] { disk.fill(QStringLiteral("filler")); });
    topUp.start(20);
    QCOMPARE(scannerBurst(run.port(), QVector<QByteArray>(Scanners, "1234")),
             QVector<QByteArray>(Scanners, greenAnswer()));
    QVERIFY2(run.waitForErrorLine(QStringLiteral("History: cannot write to %1: database or disk is full").arg(path)),
             qPrintable(run.errorLines().join(QLatin1Char('\n'))));
    // The disk stays full for a few of the writer's tries (one each 3 s);
    // its length is the fault itself, not a wait for something.
    QTest::qWait(7000);
    QCOMPARE(scannerBurst(run.port(), QVector<QByteArray>(Scanners, "1234")),
             QVector<QByteArray>(Scanners, greenAnswer()));

    topUp.stop();
    QVERIFY(QFile::remove(disk.path() + QStringLiteral("/filler")));
    resumesWithEveryRow(run, path, 1 + 2 * Scanners);
}

// SIGKILL while a burst is answered: once the program runs again, every
// event whose scanner received its answer is in the history exactly once,
// also when another process held the write lock through the whole burst.
void TestHistoryPrograms::answeredEventsSurviveAKill_data()
{
    QTest::addColumn<int>("scanners");
    QTest::addColumn<int>("kills");
    QTest::addColumn<int>("moment");
    QTest::addColumn<bool>("locked");
    QTest::newRow("200 at the last answer") << 200 << 2 << int(AtLastAnswer) << false;
    QTest::newRow("200 at random moments") << 200 << 4 << int(AtRandomMoment) << false;
    QTest::newRow("1000 at the last answer") << 1000 << 1 << int(AtLastAnswer) << false;
    QTest::newRow("200 locked, at the last answer") << 200 << 2 << int(AtLastAnswer) << true;
    QTest::newRow("200 locked, at random moments") << 200 << 2 << int(AtRandomMoment) << true;
    QTest::newRow("1000 locked, at the last answer") << 1000 << 1 << int(AtLastAnswer) << true;
}

void TestHistoryPrograms::answeredEventsSurviveAKill()
{
    QFETCH(int, scanners);
    QFETCH(int, kills);
    QFETCH(int, moment);
    QFETCH(bool, locked);

    ServiceRun run;
    const QString path = run.configDir() + QStringLiteral("/events.sqlite");
    QVERIFY(run.start(Ini));
    // The file exists before another process takes its lock.
    QCOMPARE(scannerBurst(run.port(), {"1234"}), QVector<QByteArray>{greenAnswer()});
    QTRY_COMPARE_WITH_TIMEOUT(rowsIn(path), 1, 30000);
    QSet<QString> answered{QStringLiteral("1234")};
    int first = 2000;
    for (int kill = 0; kill < kills; ++kill) {
        if (kill > 0)
            QVERIFY(run.start(QString()));
        QSqlDatabase holder;
        std::unique_ptr<QSqlQuery> lock;
        if (locked) {
            holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(path);
            QVERIFY2(holder.open(), qPrintable(holder.lastError().text()));
            lock = std::make_unique<QSqlQuery>(holder);
            QVERIFY2(lock->exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock->lastError().text()));
        }
        const KilledBurst burst = burstUntilKilled(run, numberedBarcodes(first, scanners), KillMoment(moment));
        first += scanners;
        QVERIFY(burst.killed);
        QCOMPARE(run.waitForExit(), -1);
        answered += burst.answered;
        if (locked) {
            lock.reset();
            holder.close();
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        }
    }
    QVERIFY(run.start(QString()));
    const auto storedOfAnswered = [&answered, &path] {
        const QHash<QString, int> counts = uidCounts(path);
        return int(std::count_if(answered.cbegin(), answered.cend(),
                                 [&counts](const QString &uid) { return counts.contains(uid); }));
    };
    QElapsedTimer waited;
    waited.start();
    while (storedOfAnswered() < answered.size() && !waited.hasExpired(30000))
        QTest::qWait(100);
    run.signal(SIGTERM);
    QCOMPARE(run.waitForExit(), 0);
    const QHash<QString, int> counts = uidCounts(path);
    qInfo("%d kills, %d events answered, %d of them stored, %d events stored", kills, int(answered.size()),
          storedOfAnswered(), int(counts.size()));
    QCOMPARE(storedOfAnswered(), answered.size());
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(QStringLiteral("%1 stored %2 times").arg(it.key()).arg(it.value())));
}

OVD_TEST_GUILESS_MAIN(TestHistoryPrograms)
#include "tst_historyprograms.moc"

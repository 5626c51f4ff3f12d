/*
 * Runs the history writer, the database class and the spool against real SQLite files in temporary
 * folders and reads the result back. The usual path is: build an event, hand it to a writer, wait
 * on its status or stop it, then open the file through a separate connection and compare the rows.
 * Other tests first put a file in place (an old schema, damaged bytes, a spool, a held lock) and
 * check how opening or writing copes with it. Messages are counted through a sink, because several
 * cases require that a problem is told once and not repeated.
 */
#include "history/historydatabase.h"
#include "historytestsupport.h"
#include "support/sinklines.h"
#include "history/historyspool.h"
#include "history/historywriter.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every field but the three arguments is fixed, so tests can compare stored columns with literal
// text. Changing a value here means changing the expectations in rowsSurviveRestart.
ScannerEvent scanEvent(const QString &uid, const QString &action, bool sent = true)
{
    ScannerEvent e;
    e.scannerId = QStringLiteral("SC01");
    e.uidType = QStringLiteral("Barcode");
    e.uid = uid;
    // The trailing space matters: the stored column is expected to read "Trigger", so the padding
    // has to be gone by the time the row is written.
    e.buttons = QStringLiteral("Trigger ");
    e.actionText = action;
    e.received = QDateTime(QDate(2026, 3, 7), QTime(13, 7, 5, 42), Qt::UTC);
    e.peer = QHostAddress(QStringLiteral("::ffff:127.0.0.1"));
    e.peerPort = 50432;
    e.answer = QByteArray::fromHex("02000DFF7201012101000A04EB");
    e.answerSent = sent;
    return e;
}

// Compared as a list with indexNames(), so the names must stay in alphabetical order. The INTEGER
// PRIMARY KEY adds no entry, since SQLite uses the row id for it.
const QStringList CurrentIndexes{"events_action", "events_key", "events_scanner_time", "events_time", "events_uid"};

// The value of a SQLite PRAGMA; invalid when it cannot be read.
QVariant pragma(const HistoryDatabase &db, const char *name)
{
    QSqlQuery query(db.database());
    // The name is pasted into the statement because SQLite takes no bound parameter in its place;
    // pass only literals.
    if (!query.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) || !query.next())
        return QVariant();
    return query.value(0);
}

// Sorts by name, so the result does not depend on the order in which a fresh schema or a migration
// created the indexes.
QStringList indexNames(const HistoryDatabase &db)
{
    QStringList names;
    QSqlQuery query(db.database());
    query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' ORDER BY name"));
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// Counts through a connection of its own, so it sees what is stored in the file and not what a
// writer believes it wrote. A file that does not open gives -1, which cannot be mistaken for an
// empty history.
int rowCount(const QString &path)
{
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("count"));
    QString error;
    if (db.open(error) != HistoryDatabase::Opened)
        return -1;
    return historyRows(db).size();
}

// answer_sent and answer_known of the row with `key`; empty when none.
QVariantList answerColumns(const QString &path, const QByteArray &key)
{
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("answer"));
    QString error;
    if (db.open(error) != HistoryDatabase::Opened)
        return {};
    QSqlQuery query(db.database());
    query.prepare(QStringLiteral("SELECT answer_sent, answer_known FROM events WHERE event_key = ?"));
    // The column holds the key as lowercase hex text, not as raw bytes: sixteen times 'k' (0x6b)
    // is looked up as "6b" repeated sixteen times, 32 characters.
    query.addBindValue(QString::fromLatin1(key.toHex()));
    if (!query.exec() || !query.next())
        return {};
    return {query.value(0).toInt(), query.value(1).toInt()};
}

// An event whose answer has not gone out yet, with a 16-byte key made of one repeated letter. The
// key ties an outcome or a spool record to its row, so events that are to be separate rows in one
// file need different letters.
ScannerEvent keyedEvent(const QString &uid, char key)
{
    ScannerEvent event = scanEvent(uid, QStringLiteral("Ok"), false);
    event.key = QByteArray(16, key);
    return event;
}

} // namespace

// Qt Test calls the private slots in the order declared and runs a test once for each row of its
// _data slot. No test relies on what an earlier one left behind.
class TestHistoryWriter : public QObject
{
    Q_OBJECT

private slots:
    void rowsSurviveRestart();
    void schemaVersionAndIndexes();
    void version1Migrated();
    void version3RowsGetTheirResult();
    void spoolRecordsOfBothVersions();
    void damagedFileMovedAside_data();
    void damagedFileMovedAside();
    void lockedDatabaseReportedOnceAndResumed();
    void fullQueueCountsLostEvents();
    void rowStoredBeforeItsAnswerGoesOut_data();
    void rowStoredBeforeItsAnswerGoesOut();
    void spoolWrittenOnceAfterAKill();
    void backlogWrittenInOrderWithItsOutcomes();

private:
    // Shared by the tests that pick a file name of their own in it; a new test must not reuse one.
    // Tests that work with "events.sqlite" directly in a folder create their own temporary folder
    // instead.
    QTemporaryDir dir;
};

// Two writers use the same file one after the other, and the second must add to the rows of the
// first. Plain, entirely empty and awkward values are then compared column by column.
void TestHistoryWriter::rowsSurviveRestart()
{
    const QString path = dir.filePath(QStringLiteral("restart.sqlite"));
    const HistoryLocation location = HistoryLocation::sqliteFile(path);
    ScannerEvent plain = scanEvent(QStringLiteral("1234"), QStringLiteral("Ok"));
    // Every field empty, as a notification without values gives.
    ScannerEvent empty;
    empty.received = plain.received;
    // Quotes, commas, line breaks and non-ASCII letters would show any mistake in quoting or
    // encoding; uid and action must come back unchanged.
    const ScannerEvent odd = scanEvent(QStringLiteral("Ä\"1,2\n3"), QStringLiteral("Grüße, \"du\"\r\nda"), false);
    {
        // The writer is destroyed at the end of this block without a wait for its status, so both
        // rows reach the file only if the destructor writes out what is still queued.
        HistoryWriter writer(location, QStringLiteral("dock-1"), 0);
        writer.start();
        QVERIFY(writer.append(plain));
        QVERIFY(writer.append(empty));
    }
    {
        HistoryWriter writer(location, QStringLiteral("dock-1"), 0);
        writer.start();
        QVERIFY(writer.append(odd));
        // The counter belongs to this writer and starts at zero: it reaches 1 although the file
        // then holds three rows.
        QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(1), 30000);
        QCOMPARE(writer.status().state, HistoryWriter::Writing);
    }

    HistoryDatabase db(location, QStringLiteral("check"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    const QVector<QVariantMap> rows = historyRows(db);
    QCOMPARE(rows.size(), 3);
    const QVariantMap first = rows.at(0);
    // The 42 ms of the event appear as ".042". With every part padded to a fixed width, sorting
    // the text column also sorts by time.
    QCOMPARE(first.value("time").toString(), QStringLiteral("2026-03-07 13:07:05.042"));
    QCOMPARE(first.value("server").toString(), QStringLiteral("dock-1"));
    QCOMPARE(first.value("peer").toString(), QStringLiteral("127.0.0.1:50432"));
    QCOMPARE(first.value("scanner_id").toString(), QStringLiteral("SC01"));
    QCOMPARE(first.value("uid_type").toString(), QStringLiteral("Barcode"));
    QCOMPARE(first.value("uid").toString(), QStringLiteral("1234"));
    QCOMPARE(first.value("buttons").toString(), QStringLiteral("Trigger"));
    QCOMPARE(first.value("action").toString(), QStringLiteral("Ok"));
    QCOMPARE(first.value("answer").toString(), QStringLiteral("02000DFF7201012101000A04EB"));
    QCOMPARE(first.value("answer_sent").toBool(), true);
    const QVariantMap second = rows.at(1);
    QCOMPARE(second.value("peer").toString(), QString());
    QCOMPARE(second.value("uid").toString(), QString());
    QCOMPARE(second.value("answer").toString(), QString());
    QCOMPARE(second.value("answer_sent").toBool(), false);
    const QVariantMap third = rows.at(2);
    QCOMPARE(third.value("uid").toString(), odd.uid);
    QCOMPARE(third.value("action").toString(), odd.actionText);
    QCOMPARE(third.value("answer_sent").toBool(), false);
}

void TestHistoryWriter::schemaVersionAndIndexes()
{
    const QString path = dir.filePath(QStringLiteral("schema.sqlite"));
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("schema"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QCOMPARE(pragma(db, "user_version").toInt(), HistoryDatabase::SchemaVersion);
    // With a write-ahead log a reader does not block the writer, nor the writer a reader.
    // answerColumns() depends on this when it opens the file while a writer is still running.
    QCOMPARE(pragma(db, "journal_mode").toString(), QStringLiteral("wal"));
    QCOMPARE(indexNames(db), CurrentIndexes);
    QSqlQuery query(db.database());

    // A history written by a newer program is left alone.
    QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 99")));
    // The version is examined on opening, so the connection has to be closed and opened again
    // before the changed number has an effect.
    db.close();
    QCOMPARE(db.open(error), HistoryDatabase::Failed);
    QVERIFY2(error.contains(QLatin1String("newer")), qPrintable(error));
}

void TestHistoryWriter::version1Migrated()
{
    // A history as the first release wrote it, made here by hand.
    const QString path = dir.filePath(QStringLiteral("version1.sqlite"));
    {
        // This handle and the query on it live in a block of their own because Qt requires both to
        // be gone before removeDatabase(); otherwise it warns that the connection is still in use.
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version1"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        QSqlQuery query(old);
        // The statements run one at a time, since the SQLite driver accepts a single statement per
        // exec(). The row has id 7, so the old data does not start at 1.
        for (const char *statement :
             {"CREATE TABLE events (id INTEGER PRIMARY KEY, time TEXT NOT NULL, server TEXT NOT NULL,"
              " peer TEXT NOT NULL, scanner_id TEXT NOT NULL, uid_type TEXT NOT NULL, uid TEXT NOT NULL,"
              " buttons TEXT NOT NULL, action TEXT NOT NULL, answer TEXT NOT NULL, answer_sent INTEGER NOT NULL)",
              "CREATE INDEX events_time ON events (time)", "CREATE INDEX events_uid ON events (uid)",
              "CREATE INDEX events_scanner_id ON events (scanner_id)",
              "INSERT INTO events VALUES (7, '2026-03-07 13:07:05.042', 'dock', '127.0.0.1:50432', 'SC01',"
              " 'EPC', 'E280', 'Trigger', 'Ok', '', 1)",
              "PRAGMA user_version = 1"})
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("version1"));

    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("migrate"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QCOMPARE(pragma(db, "user_version").toInt(), HistoryDatabase::SchemaVersion);
    // The migration has to change the set of indexes: events_scanner_id disappears, events_action,
    // events_key and events_scanner_time are added, and events_time and events_uid stay.
    QCOMPARE(indexNames(db), CurrentIndexes);
    const QVector<QVariantMap> rows = historyRows(db);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value("action").toString(), QStringLiteral("Ok"));
    db.close();

    // New rows follow the old ones.
    HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("dock"), 0);
    writer.start();
    QVERIFY(writer.append(scanEvent(QStringLiteral("E281"), QStringLiteral("Bad"))));
    // After stop() returns the queue has been written, so the counter can be read directly without
    // a timed wait. It counts the new row only, while the file holds the migrated one as well.
    writer.stop();
    QCOMPARE(writer.status().written, qint64(1));
    QCOMPARE(rowCount(path), 2);
}

// A version-3 history, made by hand with the statements of that version:
// the step to 4 works out each old row's result from its answer.
void TestHistoryWriter::version3RowsGetTheirResult()
{
    const QString path = dir.filePath(QStringLiteral("version3.sqlite"));
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("version3"));
        old.setDatabaseName(path);
        QVERIFY(old.open());
        QSqlQuery query(old);
        // The four rows differ in answer, answer_sent and answer_known, the columns their result
        // is worked out from. The first has a NULL key, which a unique index in SQLite allows in
        // any number of rows.
        for (const char *statement :
             {"CREATE TABLE events (id INTEGER PRIMARY KEY, time TEXT NOT NULL, server TEXT NOT NULL,"
              " peer TEXT NOT NULL, scanner_id TEXT NOT NULL, uid_type TEXT NOT NULL, uid TEXT NOT NULL,"
              " buttons TEXT NOT NULL, action TEXT NOT NULL, answer TEXT NOT NULL, answer_sent INTEGER NOT NULL,"
              " event_key TEXT, answer_known INTEGER NOT NULL DEFAULT 1)",
              "CREATE INDEX events_time ON events (time)", "CREATE INDEX events_uid ON events (uid)",
              "CREATE INDEX events_scanner_time ON events (scanner_id, time)",
              "CREATE INDEX events_action ON events (action)",
              "CREATE UNIQUE INDEX events_key ON events (event_key)",
              "INSERT INTO events VALUES (1, '2026-03-07 13:07:05.042', 'dock', '127.0.0.1:50432', 'SC01',"
              " 'EPC', 'E280', 'Trigger', 'Ok', '02000DFF7201012101000A04EB', 1, NULL, 1)",
              "INSERT INTO events VALUES (2, '2026-03-07 13:07:06.042', 'dock', '127.0.0.1:50433', 'SC01',"
              " 'EPC', 'E281', 'Trigger', 'Quiet', '', 0, 'aa', 1)",
              "INSERT INTO events VALUES (3, '2026-03-07 13:07:07.042', 'dock', '127.0.0.1:50434', 'SC01',"
              " 'EPC', 'E282', 'Trigger', 'Ok', '02000DFF7201012101000A04EB', 0, 'bb', 1)",
              // Killed between the answer and its outcome: nobody knows.
              "INSERT INTO events VALUES (4, '2026-03-07 13:07:08.042', 'dock', '127.0.0.1:50435', 'SC01',"
              " 'EPC', 'E283', 'Trigger', 'Ok', '02000DFF7201012101000A04EB', 0, 'cc', 0)",
              "PRAGMA user_version = 3"})
            QVERIFY2(query.exec(QLatin1String(statement)), qPrintable(query.lastError().text()));
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("version3"));

    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("migrate3"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QCOMPARE(pragma(db, "user_version").toInt(), HistoryDatabase::SchemaVersion);
    QSqlQuery query(db.database());
    // Ordering by id keeps the results in the order of the inserted rows, which the list
    // comparison below needs.
    QVERIFY(query.exec(QStringLiteral("SELECT result, detail, exchanges FROM events ORDER BY id")));
    QStringList results;
    while (query.next()) {
        results << query.value(0).toString();
        QCOMPARE(query.value(1).toString(), QString());
        QCOMPARE(query.value(2).toInt(), 1);
    }
    // Row 1 was sent: answered. Row 2 has an empty answer: no_output. Row 3 has an answer that is
    // known not to have gone out: not_sent. Row 4 also has answer_sent 0, but with answer_known 0
    // a failure is not established, so it counts as answered.
    QCOMPARE(results, (QStringList{"answered", "no_output", "not_sent", "answered"}));
    // Releases the statement's hold on the file before the connection is closed and the writer
    // starts on the same file.
    query.finish();
    db.close();

    // A failure written now sits beside them with its reason.
    ScannerEvent failed;
    failed.received = QDateTime::currentDateTimeUtc();
    failed.result = EventResult::Timeout;
    failed.detail = QStringLiteral("receive timeout after no byte");
    // One row can stand for several exchanges: this event carries 3, yet it adds one row to the
    // four old ones and raises the written count by 1.
    failed.exchanges = 3;
    HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("dock"), 0);
    writer.start();
    // A failure is complete when it is handed over. Unlike answerDecided(), no second call with an
    // outcome follows.
    writer.exchangeFailed(failed);
    writer.stop();
    QCOMPARE(writer.status().written, qint64(1));
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    const QVector<QVariantMap> rows = historyRows(db);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.last().value("result").toString(), QStringLiteral("timeout"));
    QCOMPARE(rows.last().value("detail").toString(), failed.detail);
    QCOMPARE(rows.last().value("exchanges").toInt(), 3);
}

// Records made byte by byte (the fuzz seeds): a failure with its result,
// and the first version's records, which end before the result.
void TestHistoryWriter::spoolRecordsOfBothVersions()
{
    const auto read = [](const char *seed) {
        QFile file(QFINDTESTDATA(QStringLiteral("../fuzz/corpus/fuzz_historyspool/") + QLatin1String(seed)));
        // Starts at -1 so that a seed that cannot be opened is told apart from one decoded without
        // loss. Both that case and skipped bytes return an empty list, and the size checks below
        // then fail.
        qint64 skipped = -1;
        const QVector<HistoryChange> changes
            = file.open(QIODevice::ReadOnly) ? HistorySpool::decode(file.readAll(), skipped) : QVector<HistoryChange>();
        return skipped == 0 ? changes : QVector<HistoryChange>();
    };
    const QVector<HistoryChange> failure = read("failure-summary");
    QCOMPARE(failure.size(), 2);
    QCOMPARE(failure.at(0).event.result, EventResult::BadFrame);
    QCOMPARE(failure.at(0).event.detail, QStringLiteral("CRC error"));
    QCOMPARE(failure.at(0).event.exchanges, 12);
    QCOMPARE(failure.at(1).event.result, EventResult::NotSent);

    const QVector<HistoryChange> old = read("row-and-outcome");
    QCOMPARE(old.size(), 2);
    QCOMPARE(old.at(0).event.result, EventResult::Answered); // its outcome follows
    // An old record carries no count of exchanges; it reads as 1, the same value the migration
    // gives to old rows.
    QCOMPARE(old.at(0).event.exchanges, 1);
    QCOMPARE(old.at(1).event.result, EventResult::Answered);
}

void TestHistoryWriter::damagedFileMovedAside_data()
{
    QTest::addColumn<QByteArray>("content");
    // 20 bytes repeated 400 times make 8000 bytes of text, which do not begin with the header
    // SQLite looks for.
    QTest::newRow("not a database") << QByteArray("this is no database\n").repeated(400);
    // A real database whose pages after the header were overwritten.
    QTest::newRow("damaged pages") << QByteArray("pages");
}

// Damages a history in one of two ways, then starts a writer on it. The damaged file must be kept
// under a new name with its bytes unchanged, and the new event must go into a fresh file.
void TestHistoryWriter::damagedFileMovedAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("events.sqlite"));
    if (content == "pages") {
        {
            HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
            writer.start();
            // Enough rows to make the file larger than two pages of 4096 bytes, so that something
            // remains to be overwritten behind the first; the size check below makes sure of it.
            for (int i = 0; i < 2000; ++i)
                writer.append(scanEvent(QString::number(i), QStringLiteral("Ok")));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8192);
        // The first 4096 bytes stay intact, so the file still looks like a SQLite database and the
        // damage shows only when later pages are read.
        file.seek(4096);
        file.write(QByteArray(int(file.size()) - 4096, '\x5A'));
        file.close();
        // A log left beside the file could supply good copies of the overwritten pages and hide
        // the damage, so both side files are removed.
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QFile original(path);
    QVERIFY(original.open(QIODevice::ReadOnly));
    // Taken after the damage and before the writer starts; the file moved aside must match these
    // bytes exactly.
    const QByteArray before = original.readAll();
    original.close();

    MessageSink sink;
    SinkLines warnings(&sink);
    {
        HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
        writer.setMessageSink(&sink);
        writer.start();
        writer.append(scanEvent(QStringLiteral("after"), QStringLiteral("Ok")));
        QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(1), 30000);
    }
    const QStringList aside = QDir(folder.path()).entryList({QStringLiteral("events.sqlite.damaged-*")});
    QCOMPARE(aside.size(), 1);
    QFile moved(folder.filePath(aside.first()));
    QVERIFY(moved.open(QIODevice::ReadOnly));
    QCOMPARE(moved.readAll(), before);
    QCOMPARE(warnings.count(QStringLiteral("History: ") + QDir::toNativeSeparators(path) + QStringLiteral(" is damaged")), 1);
    // Only the event appended after the damage is in the new file; the rows of the old one are not
    // carried over.
    QCOMPARE(rowCount(path), 1);
}

// Another program holds the write lock longer than the writer waits: the
// batch fails, is told once, waits, and is written once the lock is gone.
void TestHistoryWriter::lockedDatabaseReportedOnceAndResumed()
{
    const QString path = dir.filePath(QStringLiteral("locked.sqlite"));
    MessageSink sink;
    SinkLines warnings(&sink);
    HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
    writer.setMessageSink(&sink);
    writer.setRetryInterval(200);
    writer.start();
    writer.append(scanEvent(QStringLiteral("first"), QStringLiteral("Ok")));
    // The file and its tables must exist before the other connection takes its lock. Otherwise the
    // writer would fail while creating them and not, as meant here, while writing a batch.
    QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(1), 30000);

    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        other.setDatabaseName(path);
        QVERIFY2(other.open(), qPrintable(other.lastError().text()));
        QSqlQuery lock(other);
        // Takes the write lock at once. A plain BEGIN would hold no lock until its first
        // statement, and the writer could slip in before it.
        QVERIFY2(lock.exec(QStringLiteral("BEGIN EXCLUSIVE")), qPrintable(lock.lastError().text()));
        for (int i = 0; i < 5; ++i)
            writer.append(scanEvent(QStringLiteral("while locked %1").arg(i), QStringLiteral("Ok")));
        QTRY_COMPARE_WITH_TIMEOUT(writer.status().state, HistoryWriter::Failing, 30000);
        QVERIFY(writer.problemText().contains(QLatin1String("locked")));
        // Retries meanwhile say nothing more.
        QTest::qWait(2500);
        QVERIFY(lock.exec(QStringLiteral("COMMIT")));
        lock.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // The first row and the five handed over under the lock: 1 + 5 = 6. The failed batch is
    // neither dropped nor written twice, which the row count at the end confirms from the file.
    QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(6), 30000);
    QCOMPARE(writer.status().state, HistoryWriter::Writing);
    QVERIFY(writer.problemText().isEmpty());
    // One message when writing begins to fail and one when it works again, however many tries lay
    // between them.
    QCOMPARE(warnings.count(QStringLiteral("History: cannot write to")), 1);
    QCOMPARE(warnings.count(QStringLiteral("History: writing to")), 1);
    writer.stop();
    QCOMPARE(rowCount(path), 6);
}

void TestHistoryWriter::fullQueueCountsLostEvents()
{
    // A folder that cannot be made: the file never opens.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MessageSink sink;
    SinkLines warnings(&sink);
    HistoryWriter writer(HistoryLocation::sqliteFile(blocker.fileName() + QStringLiteral("/events.sqlite")),
                         QStringLiteral("s"), 0);
    writer.setMessageSink(&sink);
    writer.setCapacity(3);
    writer.start();
    // The file is made for the first event only.
    writer.append(scanEvent(QStringLiteral("first"), QStringLiteral("Ok")));
    QTRY_COMPARE_WITH_TIMEOUT(writer.status().state, HistoryWriter::Failing, 30000);
    for (int i = 0; i < 5; ++i)
        writer.append(scanEvent(QString::number(i), QStringLiteral("Ok")));
    // Capacity is 3, but the first event, already taken up by the failing writer, does not use any
    // of it. Of the five that follow, three find room and two are lost: 1 + 3 = 4 waiting, 2 lost.
    QCOMPARE(writer.status().waiting, 4);
    QCOMPARE(writer.status().lost, qint64(2));
    QCOMPARE(warnings.count(QStringLiteral("History: 3 events wait")), 1);
    // Stopping must end even though the file can never be opened. The four events still waiting
    // are given up and reported; the two lost earlier are not part of that number.
    writer.stop();
    QCOMPARE(warnings.count(QStringLiteral("History: 4 events could not be written")), 1);
}

// The event thread hands the row over when the answer is decided and the
// outcome when it is known: the row is there before the answer goes out,
// and a kill between the two leaves answer_known 0.
void TestHistoryWriter::rowStoredBeforeItsAnswerGoesOut_data()
{
    QTest::addColumn<bool>("hasAnswer");
    QTest::addColumn<int>("outcome"); // -1: none comes (a kill), 0: failed, 1: sent
    QTest::addColumn<QVariantList>("columns"); // answer_sent, answer_known
    QTest::newRow("sent") << true << 1 << QVariantList{1, 1};
    QTest::newRow("failed") << true << 0 << QVariantList{0, 1};
    QTest::newRow("killed before the outcome") << true << -1 << QVariantList{0, 0};
    // With nothing to send there is nothing left to learn, so answer_known is 1 from the start and
    // the later outcome changes neither column.
    QTest::newRow("no answer to send") << false << 0 << QVariantList{0, 1};
}

void TestHistoryWriter::rowStoredBeforeItsAnswerGoesOut()
{
    QFETCH(bool, hasAnswer);
    QFETCH(int, outcome);
    QFETCH(QVariantList, columns);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("events.sqlite"));
    ScannerEvent event = keyedEvent(QStringLiteral("E280"), 'k');
    if (!hasAnswer)
        event.answer.clear();
    HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
    writer.start();
    writer.answerDecided(event);
    QTRY_COMPARE_WITH_TIMEOUT(writer.status().written, qint64(1), 30000);
    // The state between the two calls: the row is stored, answer_sent is 0, and answer_known is 0
    // if an answer is due. This is what a kill at this moment would leave behind.
    QCOMPARE(answerColumns(path, event.key), (QVariantList{0, hasAnswer ? 0 : 1}));
    // For -1 the outcome is never handed over. The orderly stop() that follows must not invent
    // one, so the columns stay at 0, 0.
    if (outcome >= 0) {
        event.answerSent = outcome == 1;
        writer.answerDone(event);
    }
    writer.stop();
    QCOMPARE(answerColumns(path, event.key), columns);
    // The outcome updates the row found by its key and does not add a second one.
    QCOMPARE(rowCount(path), 1);
}

// A spool left by a kill: read at the start, written into the history once
// (a row that made it there before the kill is not doubled), damage skipped
// with one message, and the file removed.
void TestHistoryWriter::spoolWrittenOnceAfterAKill()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("events.sqlite"));
    const ScannerEvent before = keyedEvent(QStringLiteral("before"), 'a');
    {
        HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
        writer.start();
        writer.append(before);
    }
    QCOMPARE(rowCount(path), 1);

    // The writer looks for its spool beside the history, under the same name with ".spool" added;
    // a different name here would leave the file unread.
    const HistorySpool spool(path + QStringLiteral(".spool"));
    ScannerEvent answered = keyedEvent(QStringLiteral("answered"), 'b');
    const ScannerEvent last = keyedEvent(QStringLiteral("last"), 'c');
    QString error;
    ScannerEvent beforeSent = before;
    beforeSent.answerSent = true;
    // The row of `before` is there already: the one in the spool is not
    // written again, but its outcome is.
    QVERIFY2(spool.append({HistoryChange{HistoryChange::NewRow, false, before},
                           HistoryChange{HistoryChange::AnswerOutcome, true, beforeSent},
                           HistoryChange{HistoryChange::NewRow, false, answered}},
                          error),
             qPrintable(error));
    // Changed only after the row was put in the spool with false, so the file holds the undecided
    // row first and its outcome after it, in the order a running program produces them.
    answered.answerSent = true;
    QFile file(spool.path());
    QVERIFY(file.open(QIODevice::Append));
    file.write(HistorySpool::encode(HistoryChange{HistoryChange::AnswerOutcome, true, answered}));
    file.write("OVS1\x10\x00\x00\x00 not a record");
    // A whole record behind the damage must still be found, so reading may not stop at the first
    // bad bytes.
    file.write(HistorySpool::encode(HistoryChange{HistoryChange::NewRow, true, last}));
    // Cut after 30 bytes, like a write that a kill interrupted. This event must not appear among
    // the rows.
    file.write(HistorySpool::encode(HistoryChange{HistoryChange::NewRow, true, keyedEvent(QStringLiteral("torn"), 'd')}).left(30));
    file.close();

    MessageSink sink;
    SinkLines warnings(&sink);
    {
        HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
        writer.setMessageSink(&sink);
        writer.start();
        // The spool is removed once its changes have been taken into the history, so its
        // disappearance is the sign to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(spool.path()), 30000);
    }
    QCOMPARE(warnings.count(QStringLiteral("History: skipped ")), 1);
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("after"));
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QStringList uids;
    for (const QVariantMap &row : historyRows(db))
        uids << row.value("uid").toString();
    // "before" appears once although it was in both the history and the spool, "last" was
    // recovered from behind the damage, and "torn" is missing.
    QCOMPARE(uids, (QStringList{"before", "answered", "last"}));
    QCOMPARE(answerColumns(path, answered.key), (QVariantList{1, 1}));
    QCOMPARE(answerColumns(path, before.key), (QVariantList{1, 1}));
}

// More changes wait than one batch takes: each batch is cut from the front,
// rows keep their order, and an outcome finds its row in an earlier batch.
void TestHistoryWriter::backlogWrittenInOrderWithItsOutcomes()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("events.sqlite"));
    constexpr int Events = 2500;
    HistoryWriter writer(HistoryLocation::sqliteFile(path), QStringLiteral("s"), 0);
    QVector<ScannerEvent> events;
    for (int i = 0; i < Events; ++i) {
        ScannerEvent event = scanEvent(QString::number(i), QStringLiteral("Ok"), false);
        // Pads the number with zeros to the 16 bytes of a key: 42 becomes "0000000000000042". Each
        // event thus has a key of its own.
        event.key = QByteArray::number(i).rightJustified(16, '0');
        writer.answerDecided(event);
        events.append(event);
    }
    // The outcomes are queued only after all rows, so each stands well behind the row it belongs
    // to. The writer has not been started yet, and the default capacity has to hold this whole
    // backlog.
    for (ScannerEvent &event : events) {
        event.answerSent = true;
        writer.answerDone(event);
    }
    writer.start();
    // Waits for an empty queue and not for the written count, which can reach 2500 while outcomes
    // are still waiting.
    QTRY_COMPARE_WITH_TIMEOUT(writer.status().waiting, 0, 60000);
    writer.stop();
    // Only rows are counted as written; the 2500 outcomes do not add to the number.
    QCOMPARE(writer.status().written, qint64(Events));

    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("backlog"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    const QVector<QVariantMap> rows = historyRows(db);
    QCOMPARE(rows.size(), Events);
    for (int i = 0; i < Events; ++i)
        QCOMPARE(rows.at(i).value("uid").toString(), QString::number(i));
    QSqlQuery query(db.database());
    // Finds an outcome that was dropped or applied to the wrong row: each of the 2500 rows must
    // have been updated to sent and known.
    QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM events WHERE answer_sent = 1 AND answer_known = 1")));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), Events);
}

OVD_TEST_GUILESS_MAIN(TestHistoryWriter)
#include "tst_historywriter.moc"

/*
 * Runs the history program as a child process on SQLite files made here and checks its exit code,
 * output and error text; one test compares two ways of exporting inside this process instead. Qt
 * Test calls initTestCase first, which writes four events to a history that the later tests share.
 * Tests that prune, or that might damage the history, work on a copy, so the shared one keeps its
 * four rows whatever the order of the tests. Expected counts and texts are worked out by hand from
 * those four events, so a change to one of them changes many expectations.
 */
#include "history/historydatabase.h"
#include "history/historyexport.h"
#include "history/historyfilter.h"
#include "history/historyquery.h"
#include "history/historyrows.h"
#include "history/historywriter.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// What one run of the tool left behind. An exit code of -1 means that it did not start, crashed or
// ran past the time limit; no test expects that value, so such a run fails the comparison that
// follows.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// `asOtherUser`: as root, the tool runs as nobody, for whom root's files
// are read-only as they are for any other user.
Run runTool(const QStringList &arguments, const QString &home, bool asOtherUser = false,
            const QString &standardOutput = QString())
{
    QProcess process;
    // With a file as its standard output the child writes there directly, and Run::out stays
    // empty: the caller has to read the file.
    if (!standardOutput.isEmpty())
        process.setStandardOutputFile(standardOutput, QIODevice::Truncate);
    // HOME is replaced so that a run without --file or --config-dir looks below the test's folder
    // and not in the history of whoever runs the tests. The rest is copied at each call, so a
    // variable set with qputenv just before reaches the tool.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(environment);
    // Without root there is no right to switch users, so the tool then runs as the current user.
    // Tests that pass asOtherUser must therefore also take write access away by file modes.
    if (asOtherUser && ::geteuid() == 0) {
        process.start(QStringLiteral("setpriv"), QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                             QStringLiteral(OVD_HISTORY_PROGRAM)}
                                                     + arguments);
    } else {
        process.start(QStringLiteral(OVD_HISTORY_PROGRAM), arguments);
    }
    Run run;
    // waitForFinished is also false when the program could not be started. Both streams stay empty
    // then, so a failed check has no error text to show.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// As root the tests that need another user run the tool as nobody, who
// must be able to reach the build tree.
bool otherUserCanRunTool(const QString &home)
{
    // Anyone but root passes without a process being started, as runTool switches users for root
    // only. For root, a harmless --version shows whether nobody can reach the program.
    return ::geteuid() != 0 || runTool({"--version"}, home, true).exitCode == 0;
}

// One answered or unanswered exchange of a scanner. The fields that are not parameters are the
// same for all events, and exportParsesBack and csvCellsAreSafeInASpreadsheet compare with their
// exported text, so both change with them.
ScannerEvent scan(const QString &scanner, const QString &uid, const QString &action, const QString &time,
                  bool sent)
{
    ScannerEvent e;
    e.scannerId = scanner;
    e.uidType = QStringLiteral("EPC");
    e.uid = uid;
    // The trailing space does not reach the export, where the tests expect "Trigger Aux".
    e.buttons = QStringLiteral("Trigger Aux ");
    e.actionText = action;
    e.received = QDateTime::fromString(time, Qt::ISODateWithMs);
    // An IPv6 address, so the export has to put it in brackets to keep the port apart:
    // [2001:db8::7]:4242.
    e.peer = QHostAddress(QStringLiteral("2001:db8::7"));
    e.peerPort = 4242;
    e.answer = QByteArray::fromHex("02000DFF7201012101000A04EB");
    e.answerSent = sent;
    return e;
}

// The hard cases of both formats: quotes, commas, line breaks, non-ASCII.
const QVector<ScannerEvent> Events{
    scan("SC01", "E28011AA", "Ok", "2026-03-07T13:07:05.042Z", true),
    scan("SC,02", "Ä-ß-€", "Say \"hi\", then\r\nleave", "2026-03-07T14:00:00.000Z", false),
    scan("SC01", "1234", "Grüße\nzwei Zeilen, \"zitiert\"", "2026-03-08T00:00:00.001Z", true),
    scan("闸门", "\"q\"", ",", "2026-03-09T10:00:00.000Z", true),
};

} // namespace

class TestHistoryTool : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void exportParsesBack_data();
    void exportParsesBack();
    void countFilters_data();
    void countFilters();
    void scannersOfTheHistory();
    void exportReadsOddValuesAsQtDoes_data();
    void exportReadsOddValuesAsQtDoes();
    void findsTheHistoryOfConfigDir();
    void refusesBadInput_data();
    void refusesBadInput();
    void prune();
    void pruneHonoursEveryFilter_data();
    void exportWritesSpecialFilesInPlace_data();
    void staleSharedMemoryRecovers();
    void readsAHistoryInAReadOnlyFolder();
    void csvCellsAreSafeInASpreadsheet_data();
    void csvCellsAreSafeInASpreadsheet();
    void exportWritesSpecialFilesInPlace();
    void pruneHonoursEveryFilter();
    void exportIntoClosedPipeEndsQuietly();

private:
    // Holds the files the tests make and is deleted with the test object. Names in it are shared
    // by all tests, hence the different file names and the QFile::remove before a copy that is
    // made once per data row: QFile::copy does not overwrite.
    QTemporaryDir dir;
    // The history that initTestCase fills. The tests only count and export it directly; whatever
    // may change it gets a copy.
    QString file;
};

void TestHistoryTool::initTestCase()
{
    file = dir.filePath(QStringLiteral("events.sqlite"));
    // The quotes in the server name land in every row, so each exported line has at least one cell
    // that needs escaping.
    HistoryWriter writer(HistoryLocation::sqliteFile(file), QStringLiteral("dock \"1\""), 0);
    writer.start();
    for (const ScannerEvent &event : Events)
        QVERIFY(writer.append(event));
    // The writer is stopped before its counter is read, so that the comparison covers all four
    // events, and before any tool run opens the file.
    writer.stop();
    QCOMPARE(writer.status().written, qint64(Events.size()));
}

void TestHistoryTool::exportParsesBack_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("csv") << QStringLiteral("csv");
    QTest::newRow("jsonl") << QStringLiteral("jsonl");
}

// Exports the shared history with the tool, lets a Python script parse the file, and compares what
// comes back as JSON with the events that went in. The parser is not the project's own, so an
// escaping mistake cannot cancel itself out between writer and reader.
void TestHistoryTool::exportParsesBack()
{
    QFETCH(QString, format);
    const QString out = dir.filePath(QStringLiteral("export.") + format);
    const Run run = runTool({"export", "--file", file, "--format", format, "-o", out}, dir.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());

    QProcess python;
    python.start(QStringLiteral(OVD_PYTHON), {QStringLiteral(OVD_PARSE_SCRIPT), format, out});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    // Output that is not a JSON array gives an empty array here, which the size check then
    // catches.
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), Events.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QJsonObject row = rows.at(i).toObject();
        // Row i is compared with event i, so the export must also keep the order of arrival.
        const ScannerEvent &event = Events.at(i);
        QCOMPARE(row.value("time").toString(), event.received.toUTC().toString(Qt::ISODateWithMs));
        QCOMPARE(row.value("server").toString(), QStringLiteral("dock \"1\""));
        QCOMPARE(row.value("peer").toString(), QStringLiteral("[2001:db8::7]:4242"));
        QCOMPARE(row.value("scanner_id").toString(), event.scannerId);
        QCOMPARE(row.value("uid_type").toString(), event.uidType);
        QCOMPARE(row.value("uid").toString(), event.uid);
        QCOMPARE(row.value("buttons").toString(), QStringLiteral("Trigger Aux"));
        QCOMPARE(row.value("action").toString(), event.actionText);
        QCOMPARE(row.value("answer").toString(), QStringLiteral("02000DFF7201012101000A04EB"));
        // CSV knows only text, so the flag comes back as the word. JSON Lines must give a real
        // boolean: a string "true" is not equal to QJsonValue(true).
        const QJsonValue sent = row.value("answer_sent");
        if (format == QLatin1String("csv"))
            QCOMPARE(sent.toString(), event.answerSent ? QStringLiteral("true") : QStringLiteral("false"));
        else
            QCOMPARE(sent, QJsonValue(event.answerSent));
    }
}

// Filters and the number of the four events each one matches. The events lie at 13:07:05.042 and
// 14:00 on 7 March, one millisecond past midnight on 8 March, and at 10:00 on 9 March 2026, all in
// UTC.
void TestHistoryTool::countFilters_data()
{
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<int>("count");
    QTest::newRow("all") << QStringList() << 4;
    // The second event is at exactly 14:00. It counts for --since and does not for --until, so the
    // same instant gives 3 here and 1 in the next row: together the four events, none twice.
    QTest::newRow("since, inclusive") << QStringList{"--since", "2026-03-07T14:00:00Z"} << 3;
    QTest::newRow("until, exclusive") << QStringList{"--until", "2026-03-07T14:00:00Z"} << 1;
    // 01:00+01:00 is midnight UTC, so this is the whole of 7 March. The third event comes one
    // millisecond after the end and stays out, which leaves 2.
    QTest::newRow("one day, offset") << QStringList{"--since", "2026-03-07T01:00+01:00", "--until", "2026-03-08T01:00+01:00"} << 2;
    QTest::newRow("scanner with a comma") << QStringList{"--scanner", "SC,02"} << 1;
    QTest::newRow("scanner") << QStringList{"--scanner", "SC01"} << 2;
    QTest::newRow("uid, non-ASCII") << QStringList{"--uid", "Ä-ß-€"} << 1;
    // A pattern match would find all four events; an exact comparison finds none, as no UID is a
    // lone percent sign.
    QTest::newRow("uid is not a pattern") << QStringList{"--uid", "%"} << 0;
    QTest::newRow("action contains, quote") << QStringList{"--action", "\"zitiert\""} << 1;
    QTest::newRow("action: % is a character") << QStringList{"--action", "%"} << 0;
    QTest::newRow("action: _ is a character") << QStringList{"--action", "_"} << 0;
    // Found in the second, third and fourth action texts. One and two characters have rows of
    // their own because a text index may need longer terms than that.
    QTest::newRow("action, one character") << QStringList{"--action", ","} << 3;
    // Only the second event has CR and LF together; the third breaks its line with LF alone.
    QTest::newRow("action, two characters") << QStringList{"--action", "\r\n"} << 1;
    QTest::newRow("action, case as written") << QStringList{"--action", "ok"} << 0;
    QTest::newRow("action, non-ASCII") << QStringList{"--action", "üß"} << 1;
    // The capital Z stands in "zwei Zeilen" of the third event, which is also one of the two of
    // SC01.
    QTest::newRow("action and scanner") << QStringList{"--action", "Z", "--scanner", "SC01"} << 1;
    // If the value were pasted into the statement, the OR would match every row and the count
    // would be 4.
    QTest::newRow("SQL in a value stays a value") << QStringList{"--uid", "x' OR '1'='1"} << 0;
    // The bare date is midnight in local time, which countFilters sets to UTC. The third event,
    // one millisecond later, is the only one of SC01 from then on.
    QTest::newRow("together") << QStringList{"--scanner", "SC01", "--since", "2026-03-08"} << 1;
}

// Runs each filter through count and through export and expects the same number from both.
void TestHistoryTool::countFilters()
{
    QFETCH(QStringList, filter);
    QFETCH(int, count);
    // Local time decides what a bare date means.
    qputenv("TZ", "UTC");
    // TZ is set in this process only around the call: runTool copies the environment when it is
    // called, so the tool inherits the value.
    const Run run = runTool(QStringList{"count", "--file", file} + filter, dir.path());
    qunsetenv("TZ");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out.trimmed(), QByteArray::number(count));

    // The count finds the action text through its index, the export in
    // every row it reads: both find the same rows.
    qputenv("TZ", "UTC");
    const Run exported = runTool(QStringList{"export", "--file", file, "--format", "jsonl"} + filter, dir.path());
    qunsetenv("TZ");
    QVERIFY2(exported.exitCode == 0, exported.err.constData());
    // JSON Lines end each event with one line feed and escape those inside a value, so line feeds
    // count events. In CSV this would not hold, as the third event's action has a line feed within
    // its quoted cell.
    QCOMPARE(exported.out.count('\n'), count);
}

// Per scanner ID, and per address for the failures that carry none; a
// summary counts every exchange it stands for.
void TestHistoryTool::scannersOfTheHistory()
{
    QTemporaryDir here;
    const QString history = here.filePath(QStringLiteral("scanners.sqlite"));
    {
        // The same scanner one second later, with an answer that was not sent. It makes SC01's
        // line read 2 exchanges, 1 failed, and sets its last result.
        ScannerEvent lost = scan("SC01", "1", "Ok", "2026-03-07T13:00:01.000Z", false);
        lost.result = EventResult::NotSent;
        // No scanner ID is set, so this event can only be grouped by its peer address.
        ScannerEvent flood;
        flood.received = QDateTime::fromString(QStringLiteral("2026-03-07T13:00:02.000Z"), Qt::ISODateWithMs);
        flood.peer = QHostAddress(QStringLiteral("192.0.2.7"));
        flood.peerPort = 50123;
        flood.result = EventResult::BadFrame;
        flood.detail = QStringLiteral("CRC error");
        // One stored row that stands for five exchanges. A summary that counted rows would show 1.
        flood.exchanges = 5;
        ScannerEvent timeout = flood;
        // Another port of the same address. Both rows must still end up in one group, whose 6
        // exchanges are the 5 of flood and 1 of timeout.
        timeout.peerPort = 50124;
        timeout.received = timeout.received.addSecs(1);
        timeout.result = EventResult::Timeout;
        timeout.exchanges = 1;
        HistoryWriter writer(HistoryLocation::sqliteFile(history), QStringLiteral("s"), 0);
        writer.start();
        for (const ScannerEvent &event :
             {scan("SC01", "1", "Ok", "2026-03-07T13:00:00.000Z", true), lost, flood, timeout})
            QVERIFY(writer.append(event));
        writer.stop();
    }
    // No --format is given, so this is the text meant for people.
    const Run lines = runTool({"scanners", "--file", history}, dir.path());
    QVERIFY2(lines.exitCode == 0, lines.err.constData());
    QCOMPARE(lines.out,
             QByteArray("\"SC01\"  2026-03-07T13:00:00.000Z to 2026-03-07T13:00:01.000Z  2 exchanges, 1 failed "
                        "(not_sent 1), last not_sent\n"
                        "(no ID) 192.0.2.7  2026-03-07T13:00:02.000Z to 2026-03-07T13:00:03.000Z  6 exchanges, "
                        "6 failed (bad_frame 5, timeout 1), last timeout\n"));

    const Run csv = runTool({"scanners", "--file", history, "--format", "csv"}, dir.path());
    QVERIFY2(csv.exitCode == 0, csv.err.constData());
    // Part 0 is the header, 1 is SC01 and 2 the address without an ID. Splitting at the line feed
    // leaves the CR of the line end. Results that did not occur are zeros here, while JSON Lines
    // leave them out.
    QCOMPARE(csv.out.split('\n').value(2),
             QByteArray(",192.0.2.7,2026-03-07T13:00:02.000Z,2026-03-07T13:00:03.000Z,6,6,0,0,0,5,0,1,0,0,0,timeout\r"));

    // The filter applies before the summary is made: without the timeout, last_seen falls back
    // from 13:00:03 to 13:00:02 and the exchanges from 6 to 5.
    const Run json = runTool({"scanners", "--file", history, "--format", "jsonl", "--result", "bad_frame"},
                             dir.path());
    QVERIFY2(json.exitCode == 0, json.err.constData());
    QCOMPARE(json.out, QByteArray(R"({"scanner_id":"","peer":"192.0.2.7","first_seen":"2026-03-07T13:00:02.000Z",)"
                                  R"("last_seen":"2026-03-07T13:00:02.000Z","exchanges":5,"failures":5,)"
                                  R"("results":{"bad_frame":5},"last_result":"bad_frame"})" "\n"));

    // A result name the tool does not know is a usage error and not a count of 0, which would look
    // like a history without such failures.
    const Run unknown = runTool({"count", "--file", history, "--result", "lost"}, dir.path());
    QCOMPARE(unknown.exitCode, 64);
    const Run counted = runTool({"count", "--file", history, "--result", "not_sent"}, dir.path());
    QCOMPARE(counted.out.trimmed(), QByteArray("1"));
}

void TestHistoryTool::exportReadsOddValuesAsQtDoes_data()
{
    // A value in place of `peer` that no program writes, but a file may hold.
    QTest::addColumn<QString>("peer");
    // All three columns are SQL expressions, not values: they are put into the INSERT as they
    // stand, so each brings its own quotes and its own SQLite type.
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("sent");
    // Casting a blob to TEXT keeps its bytes as they are, so the column holds text that is not
    // valid UTF-8. A string literal in this source could not bring that about.
    QTest::newRow("invalid UTF-8") << "CAST(x'41C3FF42' AS TEXT)" << "'2026-03-07 13:07:05.042'" << "1";
    QTest::newRow("overlong UTF-8") << "CAST(x'C0AF' AS TEXT)" << "'2026-03-07 13:07:05.042'" << "0";
    QTest::newRow("surrogate in UTF-8") << "CAST(x'EDA080' AS TEXT)" << "'2026-03-07 13:07:05.042'" << "1";
    QTest::newRow("4-byte UTF-8, NUL") << "CAST(x'F09F988000' AS TEXT)" << "'2026-03-07 13:07:05.042'" << "1";
    // SQLite stores a value whose type does not fit its column, so the exporter may meet numbers
    // and blobs where it expects text, and the other way round.
    QTest::newRow("integer, real, blob") << "42" << "1.5" << "x'00FF'";
    QTest::newRow("short time, sent as text") << "'p'" << "'2026'" << "'false'";
    QTest::newRow("non-ASCII in the date") << "'p'" << "'2026-03-Ä7 13:07:05.042'" << "'TRUE'";
    QTest::newRow("real answer_sent") << "'p,\"q\"'" << "''" << "0.0";
}

// Exports one odd row twice, once from a plain QSqlQuery wrapped in HistoryRows and once from the
// rows that HistoryQuery selects, and wants the same bytes. What an odd value should look like is
// written down nowhere here: Qt's reading is the measure.
void TestHistoryTool::exportReadsOddValuesAsQtDoes()
{
    QFETCH(QString, peer);
    QFETCH(QString, time);
    QFETCH(QString, sent);
    // Each data row gets a database of its own, named after its tag, so every export finds exactly
    // one event.
    const QString path = dir.filePath(QStringLiteral("odd-%1.sqlite").arg(QTest::currentDataTag()).replace(' ', '-'));
    HistoryDatabase db(HistoryLocation::sqliteFile(path), QStringLiteral("odd"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QSqlQuery insert(db.database());
    // The arg call with three strings fills all placeholders in one pass, so a percent sign in one
    // value is not taken for a placeholder. The columns that are not named get the table's
    // defaults.
    QVERIFY2(insert.exec(QStringLiteral("INSERT INTO events (time, server, peer, scanner_id, uid_type, uid, buttons,"
                                        " action, answer, answer_sent) VALUES (%1, 's', %2, 'SC', 'EPC', 'u', 'b',"
                                        " 'Ok', '', %3)")
                             .arg(time, peer, sent)),
             qPrintable(insert.lastError().text()));

    // The plain query must select the columns in the order of EventFields, as HistoryRows has only
    // the query to go by; building the list from that table keeps both in step.
    QStringList columns;
    for (const EventField &field : EventFields)
        columns << QLatin1String(field.name);
    for (const HistoryExport::Format format : {HistoryExport::Csv, HistoryExport::JsonLines}) {
        // The block below ends the plain query and its rows before the second reading starts on
        // the same connection.
        QBuffer throughQt;
        QVERIFY(throughQt.open(QIODevice::WriteOnly));
        {
            QSqlQuery query(db.database());
            query.setForwardOnly(true);
            QVERIFY(query.exec(QStringLiteral("SELECT %1 FROM events ORDER BY id").arg(columns.join(", "))));
            HistoryRows rows(query);
            QCOMPARE(HistoryExport::write(rows, format, throughQt, error), qint64(1));
        }
        QBuffer direct;
        QVERIFY(direct.open(QIODevice::WriteOnly));
        HistoryRows rows;
        // The -1 and 0 set no limit and skip nothing. Arrival, not descending, matches the ORDER
        // BY id of the plain query.
        QVERIFY2(HistoryQuery(db, HistoryFilter()).select({HistoryOrder::Arrival, false}, -1, 0, rows, error),
                 qPrintable(error));
        QCOMPARE(HistoryExport::write(rows, format, direct, error), qint64(1));
        QCOMPARE(direct.data(), throughQt.data());
    }
}

// Checks where count looks for the history: first as an ovd.ini names it, then in the default
// place below HOME.
void TestHistoryTool::findsTheHistoryOfConfigDir()
{
    QTemporaryDir home;
    const QString config = home.filePath(QStringLiteral("config"));
    // File= in the ini is relative, and the history lies below the config folder, so the tool must
    // resolve the path against that folder and not against its working directory.
    QVERIFY(QDir().mkpath(config + QStringLiteral("/data")));
    QVERIFY(QFile::copy(file, config + QStringLiteral("/data/kept.sqlite")));
    QFile ini(config + QStringLiteral("/ovd.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // What is wrong outside [History] is the servers' to tell, not each count's.
    ini.write("[General]\nListen.Port=abc\n[History]\nFile=data/kept.sqlite\nKeepDays=soon\n"
              "[Tags]\n1\\UID=A\n1\\Action=Hello\n3\\UID=C\n");
    ini.close();
    const Run run = runTool({"count", "--config-dir", config}, home.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out.trimmed(), QByteArray("4"));
    QCOMPARE(run.err, (config + QStringLiteral("/ovd.ini:5: History/KeepDays=soon is not a number from 0 to "
                                               "36500; 0 is used\n")).toUtf8());

    // The default folder below HOME, which has no history.
    const Run none = runTool({"count"}, home.path());
    // A history that does not exist is a failure with code 1, and reading must not create it: an
    // empty database left there would make the next count answer 0.
    QCOMPARE(none.exitCode, 1);
    QVERIFY2(none.err.contains("no history at " + home.path().toUtf8() + "/veltra/OrvikDemo/events.sqlite"),
             none.err.constData());
    QVERIFY(!QFile::exists(home.filePath(QStringLiteral("veltra/OrvikDemo/events.sqlite"))));
}

// Code 64 is for a command line the tool does not accept, 1 for one it accepts but cannot carry
// out.
void TestHistoryTool::refusesBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("no command") << QStringList() << 64;
    QTest::newRow("unknown command") << QStringList{"drop"} << 64;
    QTest::newRow("unknown format") << QStringList{"export", "--format", "xml"} << 64;
    QTest::newRow("bad time") << QStringList{"count", "--since", "yesterday"} << 64;
    // Times that are only partly readable must be refused as a whole. Taken as the bare date, this
    // one would silently select another span, and with prune, further down, delete another one.
    QTest::newRow("time: hour only") << QStringList{"count", "--since", "2026-03-29T12"} << 64;
    QTest::newRow("time: hour 25") << QStringList{"count", "--until", "2026-03-29T25:00"} << 64;
    QTest::newRow("time: text after the date") << QStringList{"export", "--since", "2026-03-29xyz"} << 64;
    QTest::newRow("time: 12-hour clock") << QStringList{"count", "--until", "2026-03-29 12:00 PM"} << 64;
    QTest::newRow("time: prune") << QStringList{"prune", "--until", "2026-03-29T12"} << 64;
    QTest::newRow("prune without days") << QStringList{"prune"} << 64;
    QTest::newRow("prune negative") << QStringList{"prune", "--older-than", "-1"} << 64;
    // The path is known only at run time; refusesBadInput puts it in place of the word.
    QTest::newRow("not a database") << QStringList{"count", "--file", "NOTADB"} << 1;
    // No file can be created below /proc, not even by root, so this fails whoever runs the tests.
    QTest::newRow("output cannot be written") << QStringList{"export", "-o", "/proc/no/such/file"} << 1;
    // --dry-run says how to prune but not what, so it does not count as a choice of events.
    QTest::newRow("prune: nothing chosen") << QStringList{"prune", "--dry-run"} << 64;
    QTest::newRow("prune: --format") << QStringList{"prune", "--older-than", "0", "--format", "jsonl"} << 64;
    QTest::newRow("prune: -o") << QStringList{"prune", "--older-than", "0", "-o", "x"} << 64;
    QTest::newRow("count: --older-than") << QStringList{"count", "--older-than", "3"} << 64;
    QTest::newRow("export: --dry-run") << QStringList{"export", "--dry-run"} << 64;
    QTest::newRow("count: --raw") << QStringList{"count", "--raw"} << 64;
    QTest::newRow("export: --raw with jsonl") << QStringList{"export", "--raw", "--format", "jsonl"} << 64;
}

void TestHistoryTool::refusesBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const QString garbage = dir.filePath(QStringLiteral("garbage.sqlite"));
    QFile bad(garbage);
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // 300 times 17 bytes, 5100 in all: longer than SQLite's 100-byte header, so the file is
    // refused for its content and not for being short or empty, as an empty file is a valid new
    // database.
    bad.write(QByteArray("no database here\n").repeated(300));
    bad.close();
    arguments.replaceInStrings(QStringLiteral("NOTADB"), garbage);
    // A copy: a prune that should have been refused must not empty the other tests' history.
    const QString copy = dir.filePath(QStringLiteral("refused.sqlite"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(file, copy));
    // Commands get the copy unless they name a file themselves. A missing or unknown command stays
    // as it is, so that the error is about the command alone.
    if (!arguments.contains(QStringLiteral("--file")) && !arguments.isEmpty() && arguments.first() != QLatin1String("drop"))
        arguments << QStringLiteral("--file") << copy;
    const Run run = runTool(arguments, dir.path());
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(!run.err.isEmpty());
    // A usage error is its line and where to look, not the whole help.
    if (exitCode == 64) {
        // Two lines that both end in a line feed split into three parts, the last one empty.
        const QList<QByteArray> lines = run.err.split('\n');
        QVERIFY2(lines.size() == 3 && lines.at(0).startsWith("orvikdemo-history: ")
                     && lines.at(1) == "Try 'orvikdemo-history --help'." && lines.at(2).isEmpty(),
                 run.err.constData());
    }
    // A bad time names its option.
    for (const char *option : {"--since", "--until"}) {
        if (arguments.contains(QLatin1String(option)))
            QVERIFY2(run.err.startsWith(QByteArray("orvikdemo-history: ") + option), run.err.constData());
    }
    // Errors belong on standard error only, so that a script reading the output never takes a
    // message for data.
    QVERIFY(run.out.isEmpty());
    // Whatever was refused, the copy still holds its four events.
    QCOMPARE(runTool({"count", "--file", copy}, dir.path()).out.trimmed(), QByteArray::number(Events.size()));
}

// Adds an hour-old event to a copy and prunes what is older than two days: the four events of
// March 2026 go, the new one stays.
void TestHistoryTool::prune()
{
    const QString copy = dir.filePath(QStringLiteral("prune.sqlite"));
    QVERIFY(QFile::copy(file, copy));
    HistoryWriter writer(HistoryLocation::sqliteFile(copy), QStringLiteral("now"), 0);
    writer.start();
    ScannerEvent recent = Events.first();
    // Taken from the clock, as --older-than counts back from the moment the tool runs. One hour is
    // far enough from the two-day limit for a slow run not to matter.
    recent.received = QDateTime::currentDateTimeUtc().addSecs(-3600);
    writer.append(recent);
    writer.stop();

    const Run run = runTool({"prune", "--older-than", "2", "--file", copy}, dir.path());
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.startsWith("4 events older than "), run.out.constData());
    const Run count = runTool({"count", "--file", copy}, dir.path());
    QCOMPARE(count.out.trimmed(), QByteArray("1"));
}

// Filters for prune, the start of the tool's message and the events left. Deleted and left add up
// to the four events, except in the dry run. An age of 0 days sets the limit at now and so lets
// the other filter decide.
void TestHistoryTool::pruneHonoursEveryFilter_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");
    QTest::addColumn<int>("left");
    QTest::newRow("action matches nothing")
        << QStringList{"--older-than", "0", "--action", "no-such-action"} << QByteArray("0 events") << 4;
    QTest::newRow("action") << QStringList{"--older-than", "0", "--action", ","} << QByteArray("3 events") << 1;
    QTest::newRow("scanner") << QStringList{"--older-than", "0", "--scanner", "SC01"} << QByteArray("2 events") << 2;
    QTest::newRow("uid") << QStringList{"--older-than", "0", "--uid", "1234"} << QByteArray("1 events") << 3;
    QTest::newRow("since") << QStringList{"--older-than", "0", "--since", "2026-03-08T00:00:00Z"}
                           << QByteArray("2 events") << 2;
    QTest::newRow("until") << QStringList{"--older-than", "0", "--until", "2026-03-07T14:00:00Z"}
                           << QByteArray("1 events") << 3;
    // 36500 days back is about a hundred years ago, before any event. The later --until must not
    // widen that, so nothing is deleted.
    QTest::newRow("older-than is the earlier end")
        << QStringList{"--older-than", "36500", "--until", "2030-01-01"} << QByteArray("0 events") << 4;
    QTest::newRow("a filter without --older-than") << QStringList{"--scanner", "SC01"} << QByteArray("2 events") << 2;
    // The message names the two events that match, while all four stay.
    QTest::newRow("dry run deletes nothing")
        << QStringList{"--older-than", "0", "--scanner", "SC01", "--dry-run"}
        << QByteArray("2 events older than ") << 4;
}

// Prunes a fresh copy for each data row, then asks count what is left, so that the tool's message
// is checked against the file.
void TestHistoryTool::pruneHonoursEveryFilter()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    QFETCH(int, left);
    const QString copy = dir.filePath(QStringLiteral("filtered.sqlite"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(file, copy));
    // One row gives --until as a bare date, which is read in local time.
    qputenv("TZ", "UTC");
    const Run run = runTool(QStringList{"prune", "--file", copy} + arguments, dir.path());
    qunsetenv("TZ");
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(run.out.startsWith(said), run.out.constData());
    // Compared both ways: a dry run has to say "would be deleted", and a real one must not.
    QCOMPARE(run.out.contains("would be deleted"), arguments.contains(QStringLiteral("--dry-run")));
    const Run count = runTool({"count", "--file", copy}, dir.path());
    QCOMPARE(count.out.trimmed(), QByteArray::number(left));
}

void TestHistoryTool::exportWritesSpecialFilesInPlace_data()
{
    // What -o names; a character device is a twin of /dev/null or /dev/full
    // made in the test's folder, so that a failure harms no real node.
    QTest::addColumn<QString>("target");
    // Code 0 where the export is written through the existing node, 1 where the device is full or
    // the target belongs to the history being read.
    QTest::addColumn<int>("exitCode");
    QTest::newRow("named pipe") << "fifo" << 0;
    QTest::newRow("/dev/stdout, a regular file") << "stdout" << 0;
    QTest::newRow("character device, null") << "null" << 0;
    QTest::newRow("character device, full") << "full" << 1;
    QTest::newRow("the history itself") << "history" << 1;
    QTest::newRow("the history's -wal") << "wal" << 1;
    QTest::newRow("the history's -shm") << "shm" << 1;
    QTest::newRow("a link to the history") << "symlink" << 1;
}

// Builds the target in a folder of its own, exports to it and compares the node before and after.
// An export that wrote a new file and renamed it over the target would replace a pipe or device by
// a regular file, or the history by its own export.
void TestHistoryTool::exportWritesSpecialFilesInPlace()
{
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QTemporaryDir here;
    const QString history = here.filePath(QStringLiteral("events.sqlite"));
    QVERIFY(QFile::copy(file, history));
    QString out = here.filePath(target);
    int reader = -1;
    if (target == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
        // Open before the tool: a pipe's writer waits for a reader.
        reader = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_NONBLOCK);
        // O_NONBLOCK lets the open return with no writer yet. A blocking open would wait for the
        // tool, which starts only after it.
        QVERIFY(reader >= 0);
    } else if (target == QLatin1String("null") || target == QLatin1String("full")) {
        if (::geteuid() != 0)
            QSKIP("making a device node needs root");
        // On Linux, character device 1:3 is the null device and 1:7 the full one, on which every
        // write fails for lack of space.
        QCOMPARE(::mknod(QFile::encodeName(out).constData(), S_IFCHR | 0666, makedev(1, target == QLatin1String("null") ? 3 : 7)), 0);
    } else if (target == QLatin1String("stdout")) {
        // The shell's redirection opened this file; the tool writes through it.
        QFile redirected(out);
        QVERIFY(redirected.open(QIODevice::WriteOnly));
        redirected.close();
    } else if (target == QLatin1String("history")) {
        out = history;
    } else if (target == QLatin1String("wal") || target == QLatin1String("shm")) {
        // Neither file exists at this point, as only the main file was copied. The name alone must
        // be enough for the tool to refuse.
        out = history + QLatin1Char('-') + target;
    } else {
        QVERIFY(QFile::link(history, out));
    }
    struct stat before = {};
    // stat follows links, so for the symlink this records the history's own node. The -wal and
    // -shm targets do not exist yet; for them the test below is that nothing is left at that path.
    const bool existed = ::stat(QFile::encodeName(out).constData(), &before) == 0;

    const bool viaStdout = target == QLatin1String("stdout");
    // The tool is told to write to /dev/stdout while runTool has tied its standard output to the
    // file, as a shell redirection would.
    const Run run = runTool({"export", "--file", history, "-o", viaStdout ? QStringLiteral("/dev/stdout") : out},
                            dir.path(), false, viaStdout ? out : QString());
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    if (viaStdout) {
        QFile written(out);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().startsWith("time,server,"));
    }
    struct stat after = {};
    if (existed) {
        // Written in place or not at all: the same node, of the same kind.
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &after), 0);
        // The same inode number shows that nothing was renamed into the target's place, and the
        // file type that a pipe or device is still one.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    } else {
        QVERIFY(!QFile::exists(out));
    }
    if (reader >= 0) {
        // The tool has ended by now. The four rows fit into the pipe's buffer, so it could finish
        // with nobody reading, and the data waits there as long as this end is open.
        QByteArray got(4096, '\0');
        const ssize_t size = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        QVERIFY(size > 0);
        QVERIFY(got.startsWith("time,server,"));
    }
    // The refused targets include the history itself, so its four events are counted again at the
    // end.
    QCOMPARE(runTool({"count", "--file", history}, dir.path()).out.trimmed(), QByteArray::number(Events.size()));
}

void TestHistoryTool::staleSharedMemoryRecovers()
{
    if (!otherUserCanRunTool(dir.path()))
        QSKIP("nobody cannot run the tool in this build tree");
    // A history whose newest row is in the WAL only, left with a -shm that
    // its user cannot write: as another user wrote it (root's, for nobody)
    // or as a mode of 0444 leaves it.
    QTemporaryDir here;
    const QString live = here.filePath(QStringLiteral("live.sqlite"));
    const QString stale = here.filePath(QStringLiteral("stale.sqlite"));
    QVERIFY(QFile::copy(file, live));
    {
        // The connection stays open until the copies are made. Closing the last one makes SQLite
        // move the WAL into the main file and delete both side files, and there would be nothing
        // stale to copy.
        HistoryDatabase db(HistoryLocation::sqliteFile(live), QStringLiteral("stale"));
        QString error;
        QCOMPARE(db.open(error), HistoryDatabase::Opened);
        QSqlQuery insert(db.database());
        QVERIFY2(insert.exec(QStringLiteral("INSERT INTO events (time, server, peer, scanner_id, uid_type, uid, buttons,"
                                            " action, answer, answer_sent) VALUES ('2026-03-10 00:00:00.000', 's',"
                                            " 'p', 'SC09', 'EPC', 'u', 'b', 'Ok', '', 1)")),
                 qPrintable(insert.lastError().text()));
        for (const char *suffix : {"", "-wal", "-shm"})
            QVERIFY(QFile::copy(live + QLatin1String(suffix), stale + QLatin1String(suffix)));
    }
    const bool root = ::geteuid() == 0;
    if (root) {
        // QTemporaryDir makes its folder for the owner alone; nobody has to get in.
        QVERIFY(::chmod(QFile::encodeName(here.path()).constData(), 0755) == 0);
        // Folder, main file and WAL go to 65534, the user nobody, and only the -shm remains
        // root's. The folder is included because SQLite creates and deletes its side files there.
        for (const QString &name : {here.path(), stale, stale + QStringLiteral("-wal")})
            QVERIFY(::chown(QFile::encodeName(name).constData(), 65534, 65534) == 0);
    } else {
        QVERIFY(QFile::setPermissions(stale + QStringLiteral("-shm"), QFile::ReadOwner));
    }

    // The row of SC09 is in the WAL only, so "1 events deleted" shows that the tool read the WAL
    // and did not pass it over along with the unusable -shm.
    const Run prune = runTool({"prune", "--file", stale, "--scanner", "SC09"}, here.path(), true);
    QVERIFY2(prune.exitCode == 0, prune.err.constData());
    QVERIFY2(prune.out.startsWith("1 events deleted"), prune.out.constData());
    const Run count = runTool({"count", "--file", stale}, here.path(), true);
    QVERIFY2(count.exitCode == 0, count.err.constData());
    // The four copied events remain: the recovery lost none, and the prune took only its own.
    QCOMPARE(count.out.trimmed(), QByteArray::number(Events.size()));
}

// Reads a history where SQLite can create no side files beside it, and checks that a prune fails
// there without touching the events.
void TestHistoryTool::readsAHistoryInAReadOnlyFolder()
{
    if (!otherUserCanRunTool(dir.path()))
        QSKIP("nobody cannot run the tool in this build tree");
    QTemporaryDir here;
    const QString folder = here.filePath(QStringLiteral("readonly"));
    QVERIFY(QDir().mkpath(folder));
    const QString history = folder + QStringLiteral("/events.sqlite");
    // Copied while the folder can still be written; its mode is changed only afterwards.
    QVERIFY(QFile::copy(file, history));
    // Root's folder is read-only to nobody; for anyone else its mode does it.
    QVERIFY(::chmod(QFile::encodeName(here.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    const Run count = runTool({"count", "--file", history}, here.path(), true);
    QVERIFY2(count.exitCode == 0, count.err.constData());
    QCOMPARE(count.out.trimmed(), QByteArray::number(Events.size()));
    const Run exported = runTool({"export", "--file", history, "--format", "jsonl", "--scanner", "SC01"}, here.path(), true);
    QVERIFY2(exported.exitCode == 0, exported.err.constData());
    // Two of the four events are of SC01, one line each.
    QCOMPARE(exported.out.count('\n'), 2);
    // Nothing was left behind, and a prune says why it cannot write.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"events.sqlite"});
    // With an age of 0 and no other filter, all four events would go if the tool could write. The
    // count at the end shows that they did not.
    const Run prune = runTool({"prune", "--file", history, "--older-than", "0"}, here.path(), true);
    QCOMPARE(prune.exitCode, 1);
    // Without write access for its owner, the folder could not be emptied when the QTemporaryDir
    // is deleted.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    QCOMPARE(runTool({"count", "--file", history}, here.path()).out.trimmed(), QByteArray::number(Events.size()));
}

void TestHistoryTool::csvCellsAreSafeInASpreadsheet_data()
{
    // A scanner ID and a UID as a scanner may send them, and the cells that
    // the CSV then holds: as stored with --raw, else with a leading ' where a
    // spreadsheet would run the cell as a formula.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("cell");
    QTest::addColumn<QByteArray>("rawCell");
    QTest::addColumn<QByteArray>("jsonString");
    // Quotes are doubled and the cell is quoted as usual; the added ' stands inside those quotes,
    // as the first character a spreadsheet sees.
    QTest::newRow("=HYPERLINK") << "=HYPERLINK(\"http://x.example/\",\"a\")"
                                << QByteArray("\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"a\"\")\"")
                                << QByteArray("\"=HYPERLINK(\"\"http://x.example/\"\",\"\"a\"\")\"")
                                << QByteArray(R"j("=HYPERLINK(\"http://x.example/\",\"a\")")j");
    QTest::newRow("+") << "+41 1" << QByteArray("'+41 1") << QByteArray("+41 1") << QByteArray("\"+41 1\"");
    QTest::newRow("-") << "-2+3" << QByteArray("'-2+3") << QByteArray("-2+3") << QByteArray("\"-2+3\"");
    QTest::newRow("@") << "@SUM(A1)" << QByteArray("'@SUM(A1)") << QByteArray("@SUM(A1)")
                       << QByteArray("\"@SUM(A1)\"");
    // A tab gets the ' but no quotes around the cell, while the CR of the next row needs both, as
    // it is also a line break.
    QTest::newRow("TAB") << "\t=1" << QByteArray("'\t=1") << QByteArray("\t=1") << QByteArray("\"\\t=1\"");
    QTest::newRow("CR") << "\r=1" << QByteArray("\"'\r=1\"") << QByteArray("\"\r=1\"")
                        << QByteArray("\"\\r=1\"");
    // Only the first character decides. An equals sign further on starts no formula, so the cell
    // stays as stored.
    QTest::newRow("= later in the cell")
        << "a=1" << QByteArray("a=1") << QByteArray("a=1") << QByteArray("\"a=1\"");
    // Such a value is not given a second ', so with and without --raw it is the same cell.
    QTest::newRow("' already") << "'=1" << QByteArray("'=1") << QByteArray("'=1") << QByteArray("\"'=1\"");
    // JSON's short escapes, as in the service's --json lines.
    QTest::newRow("backspace, form feed, other controls")
        << "\b\f\x01\x1F" << QByteArray("\b\f\x01\x1F") << QByteArray("\b\f\x01\x1F")
        << QByteArray(R"("\b\f\u0001\u001f")");
}

// Stores one event with the value as both scanner ID and UID, then exports it as CSV, as CSV with
// --raw and as JSON Lines.
void TestHistoryTool::csvCellsAreSafeInASpreadsheet()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, cell);
    QFETCH(QByteArray, rawCell);
    QFETCH(QByteArray, jsonString);
    QTemporaryDir here;
    const QString history = here.filePath(QStringLiteral("formulas.sqlite"));
    {
        HistoryWriter writer(HistoryLocation::sqliteFile(history), QStringLiteral("s"), 0);
        writer.start();
        QVERIFY(writer.append(scan(value, value, QStringLiteral("Ok"), "2026-03-07T13:07:05.042Z", true)));
        writer.stop();
    }
    // What follows the scanner ID up to the end of the only row, with the cell a second time as
    // the UID. As endsWith compares up to the last byte, the CR LF line end is checked too.
    const QByteArray rest = ",EPC," + cell + ",Trigger Aux,Ok,02000DFF7201012101000A04EB,true,answered,,1\r\n";
    const Run csv = runTool({"export", "--file", history}, dir.path());
    QVERIFY2(csv.exitCode == 0, csv.err.constData());
    QVERIFY2(csv.out.endsWith(",[2001:db8::7]:4242," + cell + rest), csv.out.constData());

    const QByteArray rawRest = ",EPC," + rawCell + ",Trigger Aux,Ok,02000DFF7201012101000A04EB,true,answered,,1\r\n";
    const Run raw = runTool({"export", "--file", history, "--raw"}, dir.path());
    QVERIFY2(raw.exitCode == 0, raw.err.constData());
    QVERIFY2(raw.out.endsWith(",[2001:db8::7]:4242," + rawCell + rawRest), raw.out.constData());

    // JSON Lines keep the value exact.
    const Run jsonl = runTool({"export", "--file", history, "--format", "jsonl"}, dir.path());
    QVERIFY2(jsonl.exitCode == 0, jsonl.err.constData());
    QVERIFY2(jsonl.out.contains(",\"scanner_id\":" + jsonString
                                + ",\"uid_type\":\"EPC\",\"uid\":" + jsonString + ","),
             jsonl.out.constData());
    // With one event the whole output is one JSON object, and the line feed after it counts as
    // white space. Parsing it shows that the escapes lead back to the stored value.
    const QJsonObject row = QJsonDocument::fromJson(jsonl.out).object();
    QCOMPARE(row.value("scanner_id").toString(), value);
    QCOMPARE(row.value("uid").toString(), value);
}

// `export | head -1`: the reader closes the pipe long before the export is
// written, which ends it as a finished export.
void TestHistoryTool::exportIntoClosedPipeEndsQuietly()
{
    const QString big = dir.filePath(QStringLiteral("big.sqlite"));
    {
        // Every exported row is longer than 100 bytes, so 3000 of them make more than 300 KB.
        HistoryWriter writer(HistoryLocation::sqliteFile(big), QStringLiteral("big"), 0);
        writer.start();
        // Far more than a pipe holds (64 KiB), so the writes go on after the close.
        for (int i = 0; i < 3000; ++i)
            QVERIFY(writer.append(Events.at(i % Events.size())));
        writer.stop();
    }
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    shell.setProcessEnvironment(environment);
    // Bash, because PIPESTATUS is not part of a plain sh. The exit passes on the tool's own
    // status, where the pipeline's would be that of head. Program and file arrive as $0 and $1, so
    // their paths need no quoting in the script.
    shell.start(QStringLiteral("bash"),
                {"-c", "\"$0\" export --file \"$1\" | head -n 1; exit \"${PIPESTATUS[0]}\"",
                 QStringLiteral(OVD_HISTORY_PROGRAM), big});
    QVERIFY2(shell.waitForFinished(60000), qPrintable(shell.errorString()));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    const QByteArray err = shell.readAllStandardError();
    QVERIFY2(err.isEmpty(), err.constData());
    // A tool killed by SIGPIPE would show up here as 141, which is 128 plus signal 13.
    QCOMPARE(shell.exitCode(), 0);
    // The header line reached head before the pipe was closed, so the quiet end is not that of an
    // export that wrote nothing.
    QVERIFY(shell.readAllStandardOutput().startsWith("time,"));
}

OVD_TEST_GUILESS_MAIN(TestHistoryTool)
#include "tst_historytool.moc"

/*
 * Checks the history view against a real SQLite file: four events go in through the history
 * writer, then one view is opened on them, and its table, filters, sorting and CSV export are
 * compared with what was written. That view is shared, and Qt Test runs the slots in declaration
 * order, so the filter texts, check boxes and sort order left by one test are what the next one
 * finds. The tests for a missing history and for formula cells open views of their own. The last
 * test takes the view of a whole main window and feeds it over TCP.
 */
#include "appfixture.h"
#include "app/ovdmain.h"
#include "history/historydatabase.h"
#include "app/historyview.h"
#include "host/ovdhost.h"
#include "history/historywriter.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QScrollBar>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace {

// The event has fixed values for what the tests do not vary, and its answer counts as sent; a
// caller that needs an unsent one changes the returned copy before it appends it.
ScannerEvent scan(const QString &scanner, const QString &uid, const QString &action, const QDateTime &time)
{
    ScannerEvent e;
    e.scannerId = scanner;
    e.uidType = QStringLiteral("Barcode");
    e.uid = uid;
    e.actionText = action;
    e.received = time;
    e.peer = QHostAddress(QStringLiteral("fd00:1234:5678::a:b:c"));
    e.peerPort = 50123;
    e.answer = QByteArray::fromHex("02000DFF7201012101000A04EB");
    e.answerSent = true;
    return e;
}

// The time column as the view shows it: local time, as the time fields
// take it.
QString shownTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

} // namespace

class TestHistoryView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensNewestFirstAndFitted();
    void filtersRunInTheDatabase_data();
    void filtersRunInTheDatabase();
    void sortsByTheClickedColumn();
    void columnsShowTheirText();
    void exportsWhatTheFilterShows();
    void missingHistorySaysSo();
    void timesAreReadAsTheToolReadsThem_data();
    void timesAreReadAsTheToolReadsThem();
    void exportGuardsFormulaCells();
    void exportWritesSpecialFilesInPlace_data();
    void exportWritesSpecialFilesInPlace();
    void showsNewRowsWhileOpen();

private:
    QStringList column(int index) const;

    // Declared before the view, so it is destroyed after it: the view is gone before the folder
    // with its database is removed.
    QTemporaryDir dir;
    QString file;
    // The oldest event is at this time; the others follow after one hour, two hours and one day,
    // and the filter rows count their hours from here.
    QDateTime base;
    std::unique_ptr<HistoryView> view;
};

void TestHistoryView::initTestCase()
{
    // A zone away from UTC, with a clock change, so that stored UTC and
    // shown local time differ.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library takes up the new TZ here, before the first local time is built. In this zone
    // 09:00 on 7 March is 08:00 UTC.
    tzset();
    file = dir.filePath(QStringLiteral("events.sqlite"));
    // Local times, as the time fields take them.
    base = QDateTime(QDate(2026, 3, 7), QTime(9, 0));
    HistoryWriter writer(HistoryLocation::sqliteFile(file), QStringLiteral("gate"), 0);
    writer.start();
    writer.append(scan("SC01", "1234", "Ok", base));
    // The texts serve later tests: a comma, quotes and a line break need CSV quoting, Ä9 is not
    // ASCII, and the percent sign is a wildcard in an SQL LIKE pattern.
    writer.append(scan("SC02", "ABCD", "Bad, \"Tag\"", base.addSecs(3600)));
    writer.append(scan("SC01", "ABCD", "Bad\nTag", base.addSecs(7200)));
    ScannerEvent unsent = scan("SC03", "Ä9", "100% fine", base.addDays(1));
    unsent.answerSent = false;
    writer.append(unsent);
    // Stopped before the count is read and the view is opened, since the tests below rely on all
    // four rows being in the file.
    writer.stop();
    QCOMPARE(writer.status().written, qint64(4));
    view = std::make_unique<HistoryView>(HistoryLocation::sqliteFile(file));
    view->showAndRefresh();
}

QStringList TestHistoryView::column(int index) const
{
    // Reads the rows from top to bottom as displayed, so the list shows the sort order as well as
    // the values; a view without rows gives an empty list.
    QStringList values;
    for (int row = 0; row < view->model->rowCount(); ++row)
        values << view->model->index(row, index).data().toString();
    return values;
}

// At its first look the view shows the newest event on top, whether each
// answer went out as a mark, and every column within its width.
void TestHistoryView::opensNewestFirstAndFitted()
{
    QCOMPARE(column(0), (QStringList{shownTime(base.addDays(1)), shownTime(base.addSecs(7200)),
                                     shownTime(base.addSecs(3600)), shownTime(base)}));
    // Only the event of the next day was left unsent, and it is the newest, so the cross comes
    // first and three ticks follow.
    QCOMPARE(column(EventField::AnswerSent), (QStringList{"\u2717", "\u2713", "\u2713", "\u2713"}));
    const QHeaderView *header = view->table->horizontalHeader();
    // This is a logical index. It names the rightmost column as long as no section has been moved,
    // and then its right edge is the width of all columns together.
    const int last = header->count() - 1;
    QVERIFY2(header->sectionViewportPosition(last) + header->sectionSize(last) <= view->table->viewport()->width(),
             qPrintable(QStringLiteral("%1 + %2 > %3")
                            .arg(header->sectionViewportPosition(last))
                            .arg(header->sectionSize(last))
                            .arg(view->table->viewport()->width())));
    QVERIFY(!view->table->horizontalScrollBar()->isVisible());
}

void TestHistoryView::filtersRunInTheDatabase_data()
{
    QTest::addColumn<int>("sinceHours");  // -1: off
    QTest::addColumn<int>("untilHours");  // -1: off
    QTest::addColumn<QString>("scanner");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("uids");
    QTest::newRow("none") << -1 << -1 << "" << "" << "" << QStringList{"Ä9", "ABCD", "ABCD", "1234"};
    QTest::newRow("from") << 1 << -1 << "" << "" << "" << QStringList{"Ä9", "ABCD", "ABCD"};
    // Shows both ends of the range: from 10:00 up to 11:00 finds the event at exactly 10:00 but
    // not the one at exactly 11:00, so the start is included and the end is not.
    QTest::newRow("from, before") << 1 << 2 << "" << "" << "" << QStringList{"ABCD"};
    QTest::newRow("scanner") << -1 << -1 << "SC01" << "" << "" << QStringList{"ABCD", "1234"};
    QTest::newRow("uid, non-ASCII") << -1 << -1 << "" << "Ä9" << "" << QStringList{"Ä9"};
    QTest::newRow("action contains") << -1 << -1 << "" << "" << "Bad" << QStringList{"ABCD", "ABCD"};
    // Finds only "100% fine"; taken as a wildcard, the sign would match all four events.
    QTest::newRow("% is a character") << -1 << -1 << "" << "" << "%" << QStringList{"Ä9"};
    QTest::newRow("quote in the text") << -1 << -1 << "" << "" << "\"Tag\"" << QStringList{"ABCD"};
    // Each condition has to hold at once: both ABCD events contain "Tag", and the scanner decides
    // for the one at 11:00.
    QTest::newRow("all together") << 0 << 48 << "SC01" << "ABCD" << "Tag" << QStringList{"ABCD"};
    // The quotes are plain characters of the text to compare. No scanner has such an id, so the
    // list is empty.
    QTest::newRow("nothing") << -1 << -1 << "SC01' OR '1'='1" << "" << "" << QStringList();
}

void TestHistoryView::filtersRunInTheDatabase()
{
    QFETCH(int, sinceHours);
    QFETCH(int, untilHours);
    QFETCH(QString, scanner);
    QFETCH(QString, uid);
    QFETCH(QString, action);
    QFETCH(QStringList, uids);

    // All fields are set for each row, so nothing carries over from the row before. A limit that
    // is off (-1) still gets a time, base itself, which must have no effect while its box is
    // unchecked.
    view->sinceCheck->setChecked(sinceHours >= 0);
    view->sinceEdit->setDateTime(base.addSecs(3600 * qMax(0, sinceHours)));
    view->untilCheck->setChecked(untilHours >= 0);
    view->untilEdit->setDateTime(base.addSecs(3600 * qMax(0, untilHours)));
    view->scannerEdit->setText(scanner);
    view->uidEdit->setText(uid);
    view->actionEdit->setText(action);
    QTest::mouseClick(view->applyButton, Qt::LeftButton);
    QCOMPARE(column(5), uids);
    QCOMPARE(view->summary->text(), QStringLiteral("%1 event(s)").arg(uids.size()));
}

void TestHistoryView::sortsByTheClickedColumn()
{
    // The last filter row left a scanner text that matches nothing. Nothing here clicks Apply, so
    // the four rows expected below have to come back without it.
    for (QLineEdit *edit : {view->scannerEdit, view->uidEdit, view->actionEdit})
        edit->clear();
    view->sinceCheck->setChecked(false);
    view->untilCheck->setChecked(false);
    QHeaderView *header = view->table->horizontalHeader();
    header->setSortIndicator(3, Qt::DescendingOrder);
    QCOMPARE(column(3), (QStringList{"SC03", "SC02", "SC01", "SC01"}));
    // Ties keep the order of arrival, newest first when descending.
    QCOMPARE(column(0).mid(2), (QStringList{
        shownTime(base.addSecs(7200)), shownTime(base)}));
    // The ascending order stays for the tests that follow, which puts the oldest event in row 0.
    header->setSortIndicator(0, Qt::AscendingOrder);
    QCOMPARE(column(5), (QStringList{"1234", "ABCD", "ABCD", "Ä9"}));
    // Written out rather than built with shownTime, so that the format itself is checked, and
    // local time too: in UTC the hour would be 08.
    QCOMPARE(column(0).first(), QStringLiteral("2026-03-07 09:00:00.000"));
}

void TestHistoryView::columnsShowTheirText()
{
    // Time and peer are never cut at the first look.
    const QFontMetrics metrics = view->table->fontMetrics();
    // One row is enough: the times all have the same format, and the events share one long IPv6
    // peer address.
    for (const int column : {0, 2}) {
        const QString text = view->model->index(0, column).data().toString();
        // Strictly wider than the text, because a cell also needs room for its margins.
        QVERIFY2(view->table->columnWidth(column) > metrics.horizontalAdvance(text),
                 qPrintable(QStringLiteral("column %1 cuts %2").arg(column).arg(text)));
    }
}

void TestHistoryView::exportsWhatTheFilterShows()
{
    // This filter text stays in the shared view until the test of special files clears it.
    view->actionEdit->setText(QStringLiteral("Bad"));
    view->refresh();
    const QString path = dir.filePath(QStringLiteral("shown.csv"));
    QString error;
    QVERIFY2(view->exportCsv(path, error), qPrintable(error));
    QFile csv(path);
    // Opened without the Text flag, so that the CRLF line ends reach the checks below unchanged.
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    const QByteArray header = "time,server,peer,scanner_id,uid_type,uid,buttons,action,answer,answer_sent\r\n";
    QVERIFY2(text.startsWith(header), text.constData());
    QVERIFY2(text.contains(",SC02,Barcode,ABCD,,\"Bad, \"\"Tag\"\"\",02000DFF7201012101000A04EB,true\r\n"), text.constData());
    QVERIFY2(text.contains(",SC01,Barcode,ABCD,,\"Bad\nTag\",02000DFF7201012101000A04EB,true\r\n"), text.constData());
    // The header and two events end in CRLF. The break inside "Bad\nTag" is a lone LF and does not
    // count, so three also means that the other two events were left out.
    QCOMPARE(text.count("\r\n"), 3);
}

void TestHistoryView::missingHistorySaysSo()
{
    // SQLite by default creates a database file that it is asked to open, so a view on a missing
    // history has to avoid that; the last check looks for such a file.
    HistoryView empty(HistoryLocation::sqliteFile(dir.filePath(QStringLiteral("none.sqlite"))));
    empty.showAndRefresh();
    QVERIFY(empty.summary->text().startsWith(QStringLiteral("No history yet")));
    QCOMPARE(empty.model->rowCount(), 0);
    QString error;
    QVERIFY(!empty.exportCsv(dir.filePath(QStringLiteral("none.csv")), error));
    // Looking creates no history.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("none.sqlite"))));
}

void TestHistoryView::timesAreReadAsTheToolReadsThem_data()
{
    // The clock change of Central European time in October 2026. An hour
    // that the clock skips is no QDateTime, so the field cannot hold it.
    QTest::addColumn<QDateTime>("shown");
    QTest::addColumn<QString>("utc");
    QTest::newRow("ordinary") << QDateTime(QDate(2026, 3, 7), QTime(9, 0)) << "2026-03-07T08:00:00.000Z";
    // On this night 02:30 comes twice, first in summer time (00:30 UTC) and an hour later in
    // winter time (01:30 UTC). The first one is expected.
    QTest::newRow("repeated hour: the first") << QDateTime(QDate(2026, 10, 25), QTime(2, 30)) << "2026-10-25T00:30:00.000Z";
}

void TestHistoryView::timesAreReadAsTheToolReadsThem()
{
    QFETCH(QDateTime, shown);
    QFETCH(QString, utc);
    view->sinceCheck->setChecked(true);
    view->untilCheck->setChecked(true);
    view->sinceEdit->setDateTime(shown);
    view->untilEdit->setDateTime(shown);
    const HistoryFilter filter = view->filter();
    // Switched off before the comparisons, because a failing QCOMPARE leaves the function at once
    // and the time limits would then stay on in the shared view.
    view->sinceCheck->setChecked(false);
    view->untilCheck->setChecked(false);
    QCOMPARE(filter.since.toUTC().toString(Qt::ISODateWithMs), utc);
    QCOMPARE(filter.until.toUTC().toString(Qt::ISODateWithMs), utc);
    // The text has no seconds, which loses nothing here since the rows use whole minutes. Both
    // ways of entering a time have to give the same moment.
    QCOMPARE(filter.since, parseHistoryTime(shown.toString(QStringLiteral("yyyy-MM-ddTHH:mm"))));
}

void TestHistoryView::exportGuardsFormulaCells()
{
    const QString history = dir.filePath(QStringLiteral("formulas.sqlite"));
    {
        HistoryWriter writer(HistoryLocation::sqliteFile(history), QStringLiteral("gate"), 0);
        writer.start();
        // These texts begin with =, @ and -, which spreadsheet programs can take as the start of a
        // formula.
        writer.append(scan(QStringLiteral("=HYPERLINK(\"http://x.example/\")"), QStringLiteral("@A1"),
                           QStringLiteral("-1"), base));
        writer.stop();
    }
    HistoryView formulas(HistoryLocation::sqliteFile(history));
    formulas.refresh();
    const QString path = dir.filePath(QStringLiteral("formulas.csv"));
    QString error;
    QVERIFY2(formulas.exportCsv(path, error), qPrintable(error));
    QFile csv(path);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray text = csv.readAll();
    // Each of the three cells gets an apostrophe in front. The first also contains quotes, so it
    // is quoted as a whole with its inner quotes doubled, and the apostrophe goes inside.
    QVERIFY2(text.contains(",\"'=HYPERLINK(\"\"http://x.example/\"\")\",Barcode,'@A1,,'-1,"), text.constData());
}

void TestHistoryView::exportWritesSpecialFilesInPlace_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("written");
    QTest::newRow("named pipe") << "fifo" << true;
    QTest::newRow("the history itself") << "history" << false;
    QTest::newRow("the history's -wal") << "wal" << false;
}

void TestHistoryView::exportWritesSpecialFilesInPlace()
{
    QFETCH(QString, target);
    QFETCH(bool, written);
    // Removes the "Bad" filter of the export test; the row count at the end expects all four
    // events.
    view->actionEdit->clear();
    view->refresh();
    QString out = dir.filePath(QStringLiteral("pipe"));
    int reader = -1;
    if (target == QLatin1String("fifo")) {
        QFile::remove(out);
        QCOMPARE(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
        // A reader has to exist before the export, since opening a pipe for writing otherwise
        // blocks until one appears. O_NONBLOCK lets this open return although nobody writes yet.
        reader = ::open(QFile::encodeName(out).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    } else {
        out = target == QLatin1String("history") ? file : file + QStringLiteral("-wal");
    }
    struct stat before = {};
    // The -wal file may or may not be there at this moment. If it is missing, the refused export
    // must not create it.
    const bool existed = ::stat(QFile::encodeName(out).constData(), &before) == 0;
    QString error;
    QCOMPARE(view->exportCsv(out, error), written);
    QVERIFY(written || error.contains(QStringLiteral("history")));
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(out).constData(), &after) == 0, existed);
    if (existed) {
        // The same inode shows that the target was not replaced by a new file under its name, and
        // the same type that the pipe is still a pipe.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    }
    if (reader >= 0) {
        QByteArray got(4096, '\0');
        // The export has already returned, so its text waits in the pipe's buffer. A few rows fit
        // there, which is why no reader has to run at the same time.
        const ssize_t size = ::read(reader, got.data(), size_t(got.size()));
        ::close(reader);
        QVERIFY(size > 0);
        QVERIFY(got.startsWith("time,server,"));
    }
    // Reads the database again: after a refused export onto it or its -wal the four events must
    // still be there.
    view->refresh();
    QCOMPARE(view->model->rowCount(), 4);
}

// The window's view, open while a scanner sends: the event the host writes
// shows without Apply.
void TestHistoryView::showsNewRowsWhileOpen()
{
    AppFixture::removeConfig();
    // Port 0 lets the system choose a free port; the scanner below asks the outcome for the real
    // one.
    QVERIFY(AppFixture::writeIni(AppFixture::generalSection(0)));
    OvdMain window(AppFixture::loopbackRun());
    // A reference, so the wait below sees the state change while it runs the event loop.
    const ListenOutcome &outcome = window.host->listenOutcome();
    QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);
    HistoryView *shown = window.historyView;
    shown->showAndRefresh();

    // The second round shows that the view keeps following and does not update just once. Each
    // round has a connection of its own, closed when the socket goes out of scope.
    for (int events = 1; events <= 2; ++events) {
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, outcome.port());
        QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
        scanner.write(AppFixture::barcodeNotification());
        QVERIFY(scanner.waitForBytesWritten(10000));
        QTRY_COMPARE_WITH_TIMEOUT(shown->model->rowCount(), events, 10000);
    }
    QCOMPARE(shown->model->index(0, EventField::Uid).data().toString(), QStringLiteral("123456"));
}

OVD_TEST_WIDGETS_MAIN(TestHistoryView)
#include "tst_historyview.moc"

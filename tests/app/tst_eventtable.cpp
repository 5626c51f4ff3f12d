/*
 * Follows scanner events from the host's queue into the window's table and checks the cells,
 * markings, tooltips, scrolling and painting that result. Most tests append events to the queue
 * and call drain(), which fills the table before it returns, so they can compare at once. Two
 * tests work on a bare QTableWidget to check set-up and column widths, and two let the window
 * listen on a real socket, where they must wait for its state and its rows. init() rewrites the
 * ini file ahead of each test, and a test that needs other settings changes it before it builds
 * its window.
 */
#include "appfixture.h"
#include "app/eventdetails.h"
#include "app/eventtable.h"
#include "app/eventtableview.h"
#include "app/ovdmain.h"
#include "host/listenaddresses.h"
#include "host/ovdhost.h"
#include "app/programlook.h"
#include "support/testmain.h"

#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>
#include <QTcpSocket>
#include <QToolButton>

using namespace AppFixture;

using Rows = QList<QStringList>;

namespace {

// Needs at least five fields, in the order of the table's columns, since at() doesn't allow an
// index past the end. Fields beyond the fifth are ignored.
ScannerEvent eventOf(const QStringList &fields)
{
    return { fields.at(0), fields.at(1), fields.at(2), fields.at(3), fields.at(4) };
}

// Fills in the type and the buttons, so that a test names just the three fields it cares about.
// The result matches a row of the form {id, "EPC", uid, "None", action}.
ScannerEvent epcEvent(const QString &scannerId, const QString &uid, const QString &actionText)
{
    return { scannerId, QStringLiteral("EPC"), uid, QStringLiteral("None"), actionText };
}

} // namespace

class TestEventTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void setup();
    void refresh_data();
    void refresh();
    void scrollsOnlyWhenLinesCame_data();
    void scrollsOnlyWhenLinesCame();
    void clearButtonEmptiesTable();
    void keepsNewestRows_data();
    void keepsNewestRows();
    void burstIsOneInsertionAndOnePaint();
    void cellsAreReadOnly_data();
    void cellsAreReadOnly();
    void fitColumnsToWidth_data();
    void fitColumnsToWidth();
    void failedExchangeMarksItsRow_data();
    void failedExchangeMarksItsRow();
    void failedExchangesOverLoopbackAreMarked();
    void cutCellsHaveTheirTextAsTooltip();
    void receivedColumnOnRequest();
    void emptyTableTellsWhereToSend();

private:
    static Rows cells(const QTableWidget *table);
    // Pixels of the viewport's middle that are not its background.
    static int drawnInTheMiddle(QTableWidget *table);
};

void TestEventTable::initTestCase()
{
    applyProgramLook();
}

void TestEventTable::init()
{
    // A window writes settings back when it goes, so the file of the test before is removed first.
    // Tests that need a [GUI] section write the whole file again.
    removeConfig();
    QVERIFY(writeIni(generalSection(0)));
}

// Reads the event columns only, so the column with the time of arrival doesn't appear in the
// expected rows. A cell without an item gives "<no item>", which keeps it apart from a cell whose
// text is empty.
Rows TestEventTable::cells(const QTableWidget *table)
{
    Rows rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < EventColumnCount; ++column) {
            const QTableWidgetItem *item = table->item(row, column);
            texts << (item ? item->text() : QStringLiteral("<no item>"));
        }
        rows << texts;
    }
    return rows;
}

void TestEventTable::setup()
{
    const QStringList labels{"Scanner-ID", "UID-Type", "UID", "Buttons", "Action"};
    QTableWidget table;
    setupEventTable(&table, labels);

    QCOMPARE(table.columnCount(), 5);
    QCOMPARE(table.rowCount(), 0);
    QCOMPARE(table.selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(table.selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(table.editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(table.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(table.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(table.verticalHeader()->isHidden());
    // The height is checked on a table that was never shown, so it has to be set explicitly and
    // not left to a layout.
    QCOMPARE(table.horizontalHeader()->height(), 35);
    // Compared as text: even a changed space in the style sheet fails here.
    QCOMPARE(table.styleSheet(),
             QStringLiteral("QHeaderView::section { background-color: rgb(192,192,192) }"));
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(table.horizontalHeaderItem(i)->text(), labels.at(i));
        QVERIFY(table.horizontalHeaderItem(i)->font().bold());
    }
}

// Each field lands in its column as it was queued, whatever it holds.
void TestEventTable::refresh_data()
{
    QTest::addColumn<Rows>("events"); // the fields of each queued event

    QTest::newRow("five fields") << Rows{{"S1", "EPC", "3000AB12", "None", "Ok"}};
    // An empty field must leave an empty cell behind; if it were dropped, "Ok" would slide into
    // the Buttons column.
    QTest::newRow("empty field stays in its column") << Rows{{"S1", "EPC", "3000AB12", "", "Ok"}};
    QTest::newRow("all fields empty") << Rows{{"", "", "", "", ""}};
    // Underscores and the trailing blank of "Trigger " belong to the data and must come through
    // unsplit and untrimmed.
    QTest::newRow("'_' in scanner ID and barcode")
        << Rows{{"Dock_3", "Barcode", "AB_CD", "Trigger ", "Ok"}};
    QTest::newRow("several events in one tick")
        << Rows{{"A", "EPC", "01", "None", "One"},
                {"B", "Barcode", "02", "Trigger ", "Two"},
                {"C", "EPC+TID", "03", "Left ", "Three"}};
    QTest::newRow("empty queue") << Rows();
}

void TestEventTable::refresh()
{
    QFETCH(Rows, events);

    OvdMain window;
    for (const QStringList &fields : events)
        window.host->eventQueue.append(eventOf(fields));
    // Called directly, so the table is filled when the call returns and no wait is needed.
    window.host->drain();

    // Events left in the queue would show up a second time at the next refresh.
    QCOMPARE(window.host->eventQueue.count(), 0);
    QCOMPARE(cells(window.eventTable), events);
}

void TestEventTable::scrollsOnlyWhenLinesCame_data()
{
    QTest::addColumn<int>("newLines");
    QTest::newRow("lines came") << 3;
    QTest::newRow("no lines") << 0;
}

void TestEventTable::scrollsOnlyWhenLinesCame()
{
    QFETCH(int, newLines);

    OvdMain window;
    // Only a window that is really shown has the laid-out viewport that the scroll range is
    // computed from.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 100; ++i)
        window.host->eventQueue.append(epcEvent(QStringLiteral("S%1").arg(i), "00", "Ok"));
    window.host->drain();
    QScrollBar *bar = window.eventTable->verticalScrollBar();
    // The test means nothing unless the 100 rows overflow the viewport, so that is checked first.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0); // the user scrolled up
    for (int i = 0; i < newLines; ++i)
        window.host->eventQueue.append(epcEvent(QStringLiteral("N%1").arg(i), "00", "Ok"));
    window.host->drain();

    QCOMPARE(window.eventTable->rowCount(), 100 + newLines);
    // Three new lines take the view down to the new end, whereas an empty refresh must leave the
    // user at 0, where he scrolled to.
    QCOMPARE(bar->value(), newLines > 0 ? bar->maximum() : 0);
}

void TestEventTable::clearButtonEmptiesTable()
{
    OvdMain window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.host->eventQueue.append(epcEvent("S1", "01", "One"));
    window.host->eventQueue.append(epcEvent("S2", "02", "Two"));
    window.host->drain();
    // A selected row makes the clearing run with a selection in place, not only on an untouched
    // table.
    window.eventTable->selectRow(1);
    QCOMPARE(window.eventTable->rowCount(), 2);

    QTest::mouseClick(window.clearButton, Qt::LeftButton);
    QCOMPARE(window.eventTable->rowCount(), 0);
    // The labels must survive, which rules out QTableWidget::clear(), as that drops the header
    // items too.
    QCOMPARE(window.eventTable->horizontalHeaderItem(0)->text(), QStringLiteral("Scanner-ID"));

    // The cleared table must go on taking rows, and the old ones must not come back.
    window.host->eventQueue.append(epcEvent("S3", "03", "Three"));
    window.host->drain();
    QCOMPARE(cells(window.eventTable), Rows({{"S3", "EPC", "03", "None", "Three"}}));
}

void TestEventTable::keepsNewestRows_data()
{
    QTest::addColumn<QString>("maxRowsLine"); // the [GUI] line; empty: none
    QTest::addColumn<QList<int>>("ticks");    // events queued before each refresh
    QTest::addColumn<int>("maxRows");

    // The ticks bring S0 to S2, S3 to S6 and S7 to S12. After them the table holds S0 to S2, then
    // S2 to S6, then S8 to S12. The last tick alone is larger than the limit, so one of its own
    // events has to be left out as well.
    QTest::newRow("limit 5, ticks of 3, 4 and 6") << "EventTable.MaxRows=5" << QList<int>{3, 4, 6} << 5;
    // The limit is passed within a single refresh of an empty table: of S0 to S11, only S7 to S11
    // stay.
    QTest::newRow("limit 5, one burst of 12") << "EventTable.MaxRows=5" << QList<int>{12} << 5;
    QTest::newRow("limit 1") << "EventTable.MaxRows=1" << QList<int>{2, 1} << 1;
    // A missing key, zero, a negative number and a text all lead to the default of 10000, and that
    // number is what the file holds afterwards.
    QTest::newRow("no key") << "" << QList<int>{3} << 10000;
    QTest::newRow("0") << "EventTable.MaxRows=0" << QList<int>{3} << 10000;
    QTest::newRow("negative") << "EventTable.MaxRows=-4" << QList<int>{3} << 10000;
    QTest::newRow("text") << "EventTable.MaxRows=many" << QList<int>{3} << 10000;
}

// The table holds the newest rows up to its limit, oldest at the top, and
// the limit goes back into the file at exit.
void TestEventTable::keepsNewestRows()
{
    QFETCH(QString, maxRowsLine);
    QFETCH(QList<int>, ticks);
    QFETCH(int, maxRows);

    // Without a line the [GUI] section is there but empty, which is the case of the missing key.
    QVERIFY(writeIni(generalSection(0) + QStringLiteral("\n[GUI]\n") + maxRowsLine
                     + QLatin1Char('\n')));
    Rows all;
    {
        // The block ends the window's life before the settings are read, because the limit is
        // written at exit.
        OvdMain window;
        for (const int count : qAsConst(ticks)) {
            for (int i = 0; i < count; ++i) {
                const QString id = QStringLiteral("S%1").arg(all.size());
                all << QStringList{id, "EPC", "00", "None", "Ok"};
                window.host->eventQueue.append(epcEvent(id, "00", "Ok"));
            }
            window.host->drain();
            // The list of all events grows over the ticks, and its tail is what the table must
            // show. Below the limit the difference is negative, so qMax starts at 0 and the whole
            // list is expected.
            QCOMPARE(cells(window.eventTable), all.mid(qMax(0, all.size() - maxRows)));
        }
        QCOMPARE(window.host->eventQueue.count(), 0);
    }
    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("GUI/EventTable.MaxRows")).toInt(), maxRows);
}

namespace {

// Counts the paint events of a widget.
class PaintCounter : public QObject
{
public:
    // Counts from the moment the filter is installed; earlier paints are not included.
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        // Passes the event on. Returning true would swallow the paint and so change what is being
        // measured.
        return false;
    }
};

} // namespace

// A tick's rows go in as one batch: one insertion for the model's views,
// and the viewport is painted once after it, not once per row.
void TestEventTable::burstIsOneInsertionAndOnePaint()
{
    // With room for 300 rows, the 250 of the first batch fit, and the 100 of the second force the
    // 50 oldest out.
    QVERIFY(writeIni(generalSection(0) + QStringLiteral("\n[GUI]\nEventTable.MaxRows=300\n")));
    OvdMain window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 250; ++i)
        window.host->eventQueue.append(epcEvent(QStringLiteral("S%1").arg(i), "00", "Ok"));
    window.host->drain();
    // Works off the paints still pending from the first batch, which would otherwise be counted
    // with the second.
    QCoreApplication::processEvents();

    PaintCounter counter;
    // An item view gets the paint events for its cells at its viewport, not at the table widget
    // itself.
    window.eventTable->viewport()->installEventFilter(&counter);
    QSignalSpy inserted(window.eventTable->model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(window.eventTable->model(), &QAbstractItemModel::rowsRemoved);
    for (int i = 0; i < 100; ++i)
        window.host->eventQueue.append(epcEvent(QStringLiteral("T%1").arg(i), "01", "Ok"));
    window.host->drain();
    QCoreApplication::processEvents();

    QCOMPARE(inserted.count(), 1);
    // The numbers also fix the order: 250 rows less the 50 oldest leave 200, so the new ones take
    // rows 200 to 299. Inserting before removing would report 250 to 349 and let the table exceed
    // its limit for a while.
    QCOMPARE(inserted.first().at(1).toInt(), 200);
    QCOMPARE(inserted.first().at(2).toInt(), 299);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(window.eventTable->rowCount(), 300);
    QCOMPARE(window.eventTable->item(299, 0)->text(), QStringLiteral("T99"));
    // Only an upper bound: what counts is that the paints don't grow with the number of rows.
    QVERIFY2(counter.paints <= 1, qPrintable(QString::number(counter.paints)));
}

void TestEventTable::cellsAreReadOnly_data()
{
    QTest::addColumn<QString>("attempt");
    QTest::newRow("double click") << "double click";
    QTest::newRow("F2") << "F2";
    QTest::newRow("typing on the current cell") << "typing";
    QTest::newRow("editItem") << "editItem";
}

void TestEventTable::cellsAreReadOnly()
{
    QFETCH(QString, attempt);

    OvdMain window;
    // Waits for an active window, not just a visible one, since keyboard focus depends on it.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.host->eventQueue.append(epcEvent("S1", "E28011606000020A1B2C3D4E", "Ok"));
    window.host->drain();
    QTableWidget *table = window.eventTable;
    QTableWidgetItem *uid = table->item(0, 2);
    table->setFocus();
    table->setCurrentItem(uid);

    if (attempt == QLatin1String("double click")) {
        // visualItemRect() is in viewport coordinates, which is why the clicks below go to the
        // viewport and not to the table.
        const QPoint centre = table->visualItemRect(uid).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    } else if (attempt == QLatin1String("F2")) {
        QTest::keyClick(table, Qt::Key_F2);
    } else if (attempt == QLatin1String("editItem")) {
        // Qt prints this warning when it refuses to edit. ignoreMessage() also makes the test fail
        // if the warning doesn't come, so it proves the refusal.
        QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
        table->editItem(uid);
    }
    // Tab leaves the cell, which commits whatever an open editor holds.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : table;
    // An open editor would hold the focus and take these letters; without one they go to the
    // table. For the "typing" case, which has no branch above, this is the attempt itself.
    QTest::keyClicks(target, QStringLiteral("XYZ"));
    QTest::keyClick(target, Qt::Key_Tab);

    QCOMPARE(uid->text(), QStringLiteral("E28011606000020A1B2C3D4E"));
    QCOMPARE(cells(table), Rows({{"S1", "EPC", "E28011606000020A1B2C3D4E", "None", "Ok"}}));
    QVERIFY(table->selectionModel()->isRowSelected(0, QModelIndex()));
}

void TestEventTable::fitColumnsToWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("room"); // the Action column gets the rest
    QTest::addColumn<bool>("actionFits");

    // The width is the one passed to the function, not the table's real width, which is 1000 in
    // all cases.
    QTest::newRow("800") << 800 << true << true;
    QTest::newRow("1920") << 1920 << true << true;
    QTest::newRow("narrower than the first four") << 300 << false << false;
    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("negative") << -50 << false << false;
}

// The table's own size hints, which Qt computes from the items and labels,
// tell what each column needs; a table holding one row of typical content
// must show it uncut.
void TestEventTable::fitColumnsToWidth()
{
    QFETCH(int, width);
    QFETCH(bool, room);
    QFETCH(bool, actionFits);

    const QStringList typical{"Gate-01", "EPC+TID", "E28011606000020A1B2C3D4E",
                              "Trigger ", "Yellow submarine is sunken"};
    QTableWidget table;
    setupEventTable(&table, {"Scanner-ID", "UID-Type", "UID", "Buttons", "Action"});
    table.insertRow(0);
    for (int column = 0; column < typical.size(); ++column)
        table.setItem(0, column, new QTableWidgetItem(typical.at(column)));
    // Differs from the widths under test, so a function that looked at the table instead of its
    // argument would be caught.
    table.resize(1000, 300);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));

    ::fitColumnsToWidth(&table, width);

    const QHeaderView *header = table.horizontalHeader();
    // Public in the base class only.
    const QAbstractItemView &view = table;
    int firstFour = 0;
    for (int column = 0; column < 4; ++column) {
        // Each of the first four columns is as wide as the larger of its content and its label,
        // whatever width was asked for.
        QCOMPARE(table.columnWidth(column),
                 qMax(view.sizeHintForColumn(column), header->sectionSizeHint(column)));
        firstFour += table.columnWidth(column);
    }
    const int action = table.columnWidth(4);
    if (actionFits)
        QVERIFY2(view.sizeHintForColumn(4) <= action, qPrintable(QString::number(action)));
    if (room) {
        // No pixel may be lost or added: Action takes exactly what the first four leave over.
        QCOMPARE(firstFour + action, width);
    } else {
        // When nothing is left over, a width computed by subtraction would be tiny or negative.
        // Action then gets the header's default size, or its label's width if that is larger.
        QCOMPARE(action, qMax(header->defaultSectionSize(), header->sectionSizeHint(4)));
        QVERIFY(action >= 100);
    }
    // The user must still be able to drag the columns, which the stretching and fit-to-content
    // modes would prevent.
    for (int column = 0; column < 5; ++column)
        QCOMPARE(header->sectionResizeMode(column), QHeaderView::Interactive);
    QVERIFY(!header->stretchLastSection());

    // Set once: a wider table keeps the widths.
    table.resize(1400, 300);
    // The resize reaches the viewport through the event loop, and the width is compared only after
    // that.
    QTRY_VERIFY_WITH_TIMEOUT(table.viewport()->width() > 1300, 5000);
    QCOMPARE(table.columnWidth(4), action);
}

void TestEventTable::failedExchangeMarksItsRow_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("exchanges");
    QTest::addColumn<QString>("reason"); // empty: a good exchange, unmarked

    QTest::newRow("answered") << int(EventResult::Answered) << "" << 1 << "";
    QTest::newRow("no output") << int(EventResult::NoOutput) << "" << 1 << "";
    QTest::newRow("not sent") << int(EventResult::NotSent) << "Connection reset by peer" << 1
                              << "Answer not sent: Connection reset by peer";
    // Forty equal failures are summed in one row, and the reason tells their number as ×40.
    QTest::newRow("bad frames, summed") << int(EventResult::BadFrame) << "CRC error" << 40
                                        << "Bad frame: CRC error \u00d740";
    QTest::newRow("refused") << int(EventResult::Refused) << "" << 1 << "Refused: not in Listen.AllowFrom";
}

// A failed exchange's row has a tinted background and a warning icon, and
// its reason in every cell's tooltip and in the details.
void TestEventTable::failedExchangeMarksItsRow()
{
    QFETCH(int, result);
    QFETCH(QString, detail);
    QFETCH(int, exchanges);
    QFETCH(QString, reason);

    OvdMain window;
    // The action is left empty so that the Action cell has to fall back to the reason.
    ScannerEvent event = epcEvent("S1", "01", "");
    event.received = QDateTime::currentDateTimeUtc();
    event.result = EventResult(result);
    event.detail = detail;
    event.exchanges = exchanges;
    event.peer = QHostAddress(QStringLiteral("::ffff:192.0.2.9"));
    window.host->eventQueue.append(event);
    window.host->drain();

    const bool failed = !reason.isEmpty();
    // Without an action of its own, the row says what went wrong, and with whom.
    QCOMPARE(window.eventTable->item(0, EventColumnCount - 1)->text(),
             failed ? reason + QStringLiteral(" (192.0.2.9)") : QString());
    for (int column = 0; column < EventColumnCount; ++column) {
        const QTableWidgetItem *item = window.eventTable->item(0, column);
        QCOMPARE(item->data(Qt::BackgroundRole).isValid(), failed);
        QCOMPARE(window.eventTable->toolTipAt(window.eventTable->model()->index(0, column)), reason);
    }
    QCOMPARE(!window.eventTable->item(0, 0)->icon().isNull(), failed);
    if (failed) {
        const QColor background = window.eventTable->item(0, 0)->background().color();
        // A valid brush could still have the table's ordinary colour, so the tint is compared with
        // the base colour too.
        QVERIFY(background != window.eventTable->palette().color(QPalette::Base));
        QVERIFY(!window.eventTable->item(0, 0)->icon().pixmap(16).isNull());
    }
    window.eventTable->selectRow(0);
    // Finds the label by its position among the pane's child labels, so a label added ahead of it
    // in the pane breaks this check.
    const QString shown = window.detailsPane->findChildren<QLabel *>().at(1)->text();
    QCOMPARE(shown, failed ? reason : resultText(event));
}

// Real exchanges with the window's own server: a good one, a bad CRC and a
// notification cut short give three rows, the two failures marked, each
// with its reason in the Action cell.
void TestEventTable::failedExchangesOverLoopbackAreMarked()
{
    OvdMain window(loopbackRun());
    const ListenOutcome &outcome = window.host->listenOutcome();
    QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);

    QByteArray badCrc = barcodeNotification();
    // Flipping one bit of the last byte leaves the length as it was, so the frame arrives whole
    // and only its checksum is wrong.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    // The third frame is complete as a frame, but its two bytes are too few for an event
    // notification. It therefore fails later than the bad CRC, when the content is read.
    const QByteArray sent[] = {barcodeNotification(), badCrc, frame(QByteArray::fromHex("22 00"))};
    // One connection after the other: each is finished before the next opens, so the rows can be
    // expected in the order of this array.
    for (const QByteArray &bytes : sent) {
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, outcome.port());
        QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
        scanner.write(bytes);
        // The server closes after its answer, or at once after a failure.
        while (scanner.state() == QAbstractSocket::ConnectedState && scanner.waitForReadyRead(10000))
            scanner.readAll();
    }
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 3, 10000);

    const QTableWidget *table = window.eventTable;
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("SC01"));
    QVERIFY(table->item(0, 0)->icon().isNull());
    const QString reasons[] = {QStringLiteral("Bad frame: CRC error (127.0.0.1)"),
                               QStringLiteral("Truncated frame: truncated event notification (127.0.0.1)")};
    // Row 0 is the good exchange, so the reason for a row is found one place earlier in the array.
    for (int row = 1; row < 3; ++row) {
        QVERIFY(!table->item(row, 0)->icon().isNull());
        QVERIFY(table->item(row, 0)->data(Qt::BackgroundRole).isValid());
        QCOMPARE(table->item(row, EventColumnCount - 1)->text(), reasons[row - 1]);
    }
}

// A text that its column cuts shows whole in the tooltip; one that fits has none.
void TestEventTable::cutCellsHaveTheirTextAsTooltip()
{
    OvdMain window;
    const QString longId = QStringLiteral("Loading-dock-gate-north-0001");
    window.host->eventQueue.append(epcEvent(longId, "01", "Ok"));
    window.host->eventQueue.append(epcEvent("S1", "02", "Ok"));
    window.host->drain();
    // Makes sure that the column does cut the text; otherwise the tooltip check below would have
    // nothing to show.
    QVERIFY(window.eventTable->columnWidth(0) < cellWidth(window.eventTable, longId));

    const QAbstractItemModel *model = window.eventTable->model();
    QCOMPARE(window.eventTable->toolTipAt(model->index(0, 0)), longId);
    QCOMPARE(window.eventTable->toolTipAt(model->index(1, 0)), QString());
    // Exactly the needed width is the edge case: the text just fits, and the tooltip must vanish
    // without a new refresh, so it has to follow the column's current width.
    window.eventTable->setColumnWidth(0, cellWidth(window.eventTable, longId));
    QCOMPARE(window.eventTable->toolTipAt(model->index(0, 0)), QString());
}

// Hidden at first, so that the five columns look as always; shown from the
// header's menu, first, with each event's local time to the millisecond,
// and the rows keep their width.
void TestEventTable::receivedColumnOnRequest()
{
    OvdMain window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ScannerEvent event = epcEvent("S1", "01", "Ok");
    // Given in UTC, while the cell shows local time. The expected text is converted in the same
    // way, so the test holds in any time zone, and the 42 ms must appear as 042.
    event.received = QDateTime(QDate(2026, 3, 7), QTime(8, 15, 30, 42), Qt::UTC);
    window.host->eventQueue.append(event);
    window.host->drain();

    QHeaderView *header = window.eventTable->horizontalHeader();
    QVERIFY(window.eventTable->isColumnHidden(ReceivedColumn));
    QCOMPARE(header->contextMenuPolicy(), Qt::ActionsContextMenu);
    QCOMPARE(header->actions(), QList<QAction *>{window.receivedAction});
    // Measured while the time column is still hidden, as the sum that showing and hiding must both
    // keep.
    int rowWidth = 0;
    for (int column = 0; column < EventColumnCount; ++column)
        rowWidth += window.eventTable->columnWidth(column);

    window.receivedAction->trigger();
    QVERIFY(!window.eventTable->isColumnHidden(ReceivedColumn));
    // Only the visual position moves to the front. The logical index stays the same, so code that
    // reads item(row, 0) still gets the scanner ID.
    QCOMPARE(header->visualIndex(ReceivedColumn), 0);
    QCOMPARE(window.eventTable->item(0, ReceivedColumn)->text(),
             event.received.toLocalTime().toString(QStringLiteral("HH:mm:ss.zzz")));
    int shownWidth = 0;
    for (int column = 0; column <= ReceivedColumn; ++column)
        shownWidth += window.eventTable->columnWidth(column);
    // The room for the time must be taken from the other columns, or the row would grow wider.
    QCOMPARE(shownWidth, rowWidth);
    const QString time = window.eventTable->item(0, ReceivedColumn)->text();
    QVERIFY(window.eventTable->columnWidth(ReceivedColumn) >= cellWidth(window.eventTable, time));

    window.receivedAction->trigger();
    QVERIFY(window.eventTable->isColumnHidden(ReceivedColumn));
    // Hiding the column must give the borrowed width back to the five others.
    QCOMPARE(window.eventTable->columnWidth(4) + window.eventTable->columnWidth(0)
                 + window.eventTable->columnWidth(1) + window.eventTable->columnWidth(2)
                 + window.eventTable->columnWidth(3),
             rowWidth);
}

int TestEventTable::drawnInTheMiddle(QTableWidget *table)
{
    // grab() renders the viewport anew, so the result is current without a turn of the event loop.
    const QImage image = table->viewport()->grab().toImage();
    const QRgb background = image.pixel(2, image.height() - 2);
    int drawn = 0;
    for (int y = image.height() / 3; y < 2 * image.height() / 3; ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixel(x, y) != background ? 1 : 0;
    }
    return drawn;
}

// On a first start the empty table says where scanners send to (each of
// the machine's addresses, for a listener on every interface) and that no
// tag has an action yet; the first row takes its place.
void TestEventTable::emptyTableTellsWhereToSend()
{
    // Drops the file that init() wrote, since a first start has none.
    removeConfig();
    StartOptions everywhere;
    everywhere.address = QStringLiteral("0.0.0.0");
    // Port 0 lets the system choose a free port, so the real number has to come from the outcome.
    everywhere.port = 0;
    OvdMain window(everywhere);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const ListenOutcome &outcome = window.host->listenOutcome();
    QTRY_COMPARE_WITH_TIMEOUT(int(outcome.state()), int(ListenOutcome::Listening), 10000);
    // Reaching the listening state doesn't yet mean that the hint is set, hence a second wait.
    QTRY_VERIFY_WITH_TIMEOUT(!window.eventTable->hint().isEmpty(), 10000);

    const QStringList addresses = listenAddresses(QHostAddress::AnyIPv4, outcome.port());
    const QString hint = window.eventTable->hint();
    // The line break in front checks that each address begins a line of its own.
    for (const QString &address : addresses)
        QVERIFY2(hint.contains(QLatin1Char('\n') + address), qPrintable(hint));
    QVERIFY2(hint.endsWith(QStringLiteral("No tag has an action yet: right-click a row, or Tags…")), qPrintable(hint));
    // The title has room for the first address only; a machine with several gets ", …" after it.
    QVERIFY2(window.windowTitle().endsWith(QStringLiteral("Listening on ") + addresses.first()
                                           + (addresses.size() > 1 ? QStringLiteral(", …") : QString())),
             qPrintable(window.windowTitle()));
    QVERIFY(drawnInTheMiddle(window.eventTable) > 0);

    window.host->eventQueue.append(epcEvent("S1", "01", "Ok"));
    window.host->drain();
    // No pixel of the hint may remain once there is a row.
    QCOMPARE(drawnInTheMiddle(window.eventTable), 0);
    // The hint belongs to the empty table and not just to the start, so clearing must bring it
    // back.
    window.clearTable();
    QVERIFY(drawnInTheMiddle(window.eventTable) > 0);
}

OVD_TEST_WIDGETS_MAIN(TestEventTable)
#include "tst_eventtable.moc"

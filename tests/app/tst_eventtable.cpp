#include "appfixture.h"
#include "eventtable.h"
#include "ovdmain.h"
#include "testmain.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>

using namespace AppFixture;

using Rows = QList<QStringList>;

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

private:
    static Rows cells(const QTableWidget *table);
};

void TestEventTable::initTestCase()
{
    Q_INIT_RESOURCE(resources);
}

void TestEventTable::init()
{
    removeConfig();
    QVERIFY(writeIni(generalSection(freeLoopbackPort())));
}

Rows TestEventTable::cells(const QTableWidget *table)
{
    Rows rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList texts;
        for (int column = 0; column < table->columnCount(); ++column) {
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
    QCOMPARE(table.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QCOMPARE(table.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(table.verticalHeader()->isHidden());
    QCOMPARE(table.horizontalHeader()->height(), 35);
    QCOMPARE(table.styleSheet(),
             QStringLiteral("QHeaderView::section { background-color: rgb(192,192,192) }"));
    for (int i = 0; i < labels.size(); ++i) {
        QCOMPARE(table.horizontalHeaderItem(i)->text(), labels.at(i));
        QVERIFY(table.horizontalHeaderItem(i)->font().bold());
    }
}

void TestEventTable::refresh_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Rows>("expected");

    QTest::newRow("five parts") << QStringList{"S1_EPC_3000AB12_None_Ok"}
                                << Rows{{"S1", "EPC", "3000AB12", "None", "Ok"}};
    QTest::newRow("empty part stays a part") << QStringList{"S1_EPC_3000AB12__Ok"}
                                             << Rows{{"S1", "EPC", "3000AB12", "", "Ok"}};
    QTest::newRow("all parts empty") << QStringList{"____"} << Rows{{"", "", "", "", ""}};
    QTest::newRow("fewer than five parts") << QStringList{"S1_EPC"} << Rows{{"S1", "EPC", "", "", ""}};
    QTest::newRow("one part") << QStringList{"S1"} << Rows{{"S1", "", "", "", ""}};
    QTest::newRow("more than five parts") << QStringList{"S1_Barcode_AB_12_None_Ok"}
                                          << Rows{{"S1", "Barcode", "AB", "12", "None"}};
    QTest::newRow("several lines in one tick")
        << QStringList{"A_EPC_01_None_One", "B_Barcode_02_Trigger _Two", "C_EPC+TID_03_Left _Three"}
        << Rows{{"A", "EPC", "01", "None", "One"},
                {"B", "Barcode", "02", "Trigger ", "Two"},
                {"C", "EPC+TID", "03", "Left ", "Three"}};
    QTest::newRow("empty queue") << QStringList() << Rows();
}

void TestEventTable::refresh()
{
    QFETCH(QStringList, lines);
    QFETCH(Rows, expected);

    OvdMain window;
    for (const QString &line : lines)
        window.eventQueue.append(line);
    window.refreshTable();

    QCOMPARE(window.eventQueue.count(), 0);
    QCOMPARE(cells(window.eventTable), expected);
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
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (int i = 0; i < 100; ++i)
        window.eventQueue.append(QStringLiteral("S%1_EPC_00_None_Ok").arg(i));
    window.refreshTable();
    QScrollBar *bar = window.eventTable->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    bar->setValue(0); // the user scrolled up
    for (int i = 0; i < newLines; ++i)
        window.eventQueue.append(QStringLiteral("N%1_EPC_00_None_Ok").arg(i));
    window.refreshTable();

    QCOMPARE(window.eventTable->rowCount(), 100 + newLines);
    QCOMPARE(bar->value(), newLines > 0 ? bar->maximum() : 0);
}

void TestEventTable::clearButtonEmptiesTable()
{
    OvdMain window;
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.eventQueue.append(QStringLiteral("S1_EPC_01_None_One"));
    window.eventQueue.append(QStringLiteral("S2_EPC_02_None_Two"));
    window.refreshTable();
    window.eventTable->selectRow(1);
    QCOMPARE(window.eventTable->rowCount(), 2);

    QTest::mouseClick(window.clearButton, Qt::LeftButton);
    QCOMPARE(window.eventTable->rowCount(), 0);
    QCOMPARE(window.eventTable->horizontalHeaderItem(0)->text(), QStringLiteral("Scanner-ID"));

    window.eventQueue.append(QStringLiteral("S3_EPC_03_None_Three"));
    window.refreshTable();
    QCOMPARE(cells(window.eventTable), Rows({{"S3", "EPC", "03", "None", "Three"}}));
}

OVD_TEST_WIDGETS_MAIN(TestEventTable)
#include "tst_eventtable.moc"

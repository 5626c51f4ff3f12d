/*
 * Stores 600 events in a temporary SQLite history, hands the selected rows to the table model and
 * fetches until no more are offered, as a scrolling view does. It then compares the row count, the
 * insert signals and every row's UID with the query's newest-first order, and checks that clearing
 * takes rows and columns away.
 */
#include "history/historydatabase.h"
#include "history/historyquery.h"
#include "history/historyrecord.h"
#include "history/historyrows.h"
#include "history/historytablemodel.h"
#include "stores/scannerevent.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// The view's model on more rows than one page: every row once, in the
// query's order, as the view asks for more.
class TestHistoryTableModel : public QObject
{
    Q_OBJECT

private slots:
    void readsAPageAtATime();
};

void TestHistoryTableModel::readsAPageAtATime()
{
    constexpr int Rows = 600;
    QTemporaryDir dir;
    HistoryDatabase db(HistoryLocation::sqliteFile(dir.filePath(QStringLiteral("events.sqlite"))),
                       QStringLiteral("model"));
    QString error;
    QCOMPARE(db.open(error), HistoryDatabase::Opened);
    QVector<ScannerEvent> events;
    const QDateTime start(QDate(2026, 3, 7), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < Rows; ++i) {
        ScannerEvent event;
        event.uid = QString::number(i);
        // One second apart, so newest first has a single right answer: row 0 holds UID 599 and row
        // 599 holds UID 0.
        event.received = start.addSecs(i);
        events.append(event);
    }
    QVERIFY2(insertEvents(db, events, QStringLiteral("dock"), error), qPrintable(error));

    HistoryTableModel model;
    QCOMPARE(model.columnCount(), 0);
    auto rows = std::make_unique<HistoryRows>();
    QVERIFY2(HistoryQuery(db, HistoryFilter()).select(HistoryOrder::newestFirst(), -1, 0, *rows, error),
             qPrintable(error));
    model.setRows(std::move(rows));
    QCOMPARE(model.columnCount(), EventFieldCount);
    // Only the first page is there before the view asks for more. The other 344 rows have to come
    // in exactly two inserts.
    QCOMPARE(model.rowCount(), 256);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    while (model.canFetchMore(QModelIndex()))
        model.fetchMore(QModelIndex());
    QCOMPARE(model.rowCount(), Rows);
    QCOMPARE(inserted.count(), 2);
    // Argument 2 of rowsInserted is the index of the last new row, counted from 0, so 599 for 600
    // rows.
    QCOMPARE(inserted.last().at(2).toInt(), Rows - 1);
    for (int row = 0; row < Rows; ++row)
        QCOMPARE(model.index(row, EventField::Uid).data().toString(), QString::number(Rows - 1 - row));
    QVERIFY(model.error().isEmpty());

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 0);
}

OVD_TEST_GUILESS_MAIN(TestHistoryTableModel)
#include "tst_historytablemodel.moc"

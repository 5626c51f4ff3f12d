#include "eventtable.h"
#include "ovdmain.h"

#include <QFont>
#include <QHeaderView>
#include <QTableWidget>

namespace {
constexpr int ColumnCount = 5;
constexpr int HeaderHeight = 35;
}

void setupEventTable(QTableWidget *table, const QStringList &labels)
{
    table->setColumnCount(labels.size());
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setHorizontalHeaderLabels(labels);
    table->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: rgb(192,192,192) }"));
    table->horizontalHeader()->setFixedHeight(HeaderHeight);
    table->verticalHeader()->hide();

    for (int i = 0; i < table->columnCount(); ++i) {
        QTableWidgetItem *item = table->horizontalHeaderItem(i);
        QFont font = item->font();
        font.setWeight(QFont::Bold);
        item->setFont(font);
    }
}

void OvdMain::refreshTable()
{
    if (eventQueue.count() == 0)
        return;

    // Drains whatever the event threads queue meanwhile too.
    ScannerEvent event;
    while (eventQueue.takeFirst(event)) {
        const QString texts[ColumnCount] = { event.scannerId, event.uidType, event.uid,
                                             event.buttons, event.actionText };
        const int row = eventTable->rowCount();
        eventTable->insertRow(row);
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(texts[column], QTableWidgetItem::Type);
            // No edit trigger would open an editor, but editItem() ignores the triggers.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            eventTable->setItem(row, column, item);
        }
    }
    eventTable->scrollToBottom();
}

void OvdMain::clearTable()
{
    eventTable->clearContents();
    eventTable->setRowCount(0);
}

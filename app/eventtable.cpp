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

    // Drains whatever the event threads queue meanwhile too; no empty line is
    // ever queued, so an empty one means the queue is empty.
    QString line = eventQueue.takeFirst();
    while (!line.isEmpty()) {
        const QStringList parts = line.split(QLatin1Char('_'), Qt::KeepEmptyParts, Qt::CaseSensitive);
        const int row = eventTable->rowCount();
        eventTable->insertRow(row);
        for (int column = 0; column < ColumnCount; ++column) {
            const QString text = column < parts.size() ? parts.at(column) : QString();
            eventTable->setItem(row, column, new QTableWidgetItem(text, QTableWidgetItem::Type));
        }
        line = eventQueue.takeFirst();
    }
    eventTable->scrollToBottom();
}

void OvdMain::clearTable()
{
    eventTable->clearContents();
    eventTable->setRowCount(0);
}

/*
 * Shows the scanner registry as a sorted table in a dock. refresh() takes a snapshot of the
 * registry into the model, the proxy orders the rows and the table draws the proxy, so a row
 * number in the table need not be the model's. While the dock is hidden, refresh() only marks the
 * view stale, and the visibility signal later makes up for it.
 */
#include "app/scannersview.h"
#include "app/scannertablemodel.h"
#include "host/scannerregistry.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QSortFilterProxyModel>
#include <QTableView>

ScannersView::ScannersView(const ScannerRegistry *scannerRegistry, QWidget *parent)
    : QDockWidget(tr("Scanners"), parent),
      registry(scannerRegistry),
      model(new ScannerTableModel(this)),
      sorted(new QSortFilterProxyModel(this)),
      table(new QTableView(this))
{
    // QMainWindow saves and restores a dock's place by this name: a changed name no longer matches
    // a saved layout.
    setObjectName(QStringLiteral("ScannersView"));
    sorted->setSourceModel(model);
    // Sorted by display text, today's bare times would mix wrongly with the dated older ones; this
    // role gives the moments themselves.
    sorted->setSortRole(ScannerTableModel::SortRole);
    table->setModel(sorted);
    table->setSortingEnabled(true);
    table->sortByColumn(ScannerTableModel::LastSeenColumn, Qt::DescendingOrder);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Sized for what the columns typically hold, so that an IPv4 peer with
    // its port shows whole and the counts give it their room.
    const QFontMetrics metrics(table->font());
    const int margin = 2 * metrics.averageCharWidth();
    const auto fit = [&](int column, const QString &typical) {
        table->horizontalHeader()->resizeSection(column, metrics.horizontalAdvance(typical) + margin);
    };
    fit(ScannerTableModel::PeerColumn, QStringLiteral("192.168.100.200:65535"));
    fit(ScannerTableModel::EventsColumn, QStringLiteral("Events 00"));
    fit(ScannerTableModel::FailuresColumn, QStringLiteral("Failures 00"));
    setWidget(table);
    // A hidden view costs nothing: it catches up when it shows.
    connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && stale)
            refresh();
    });
}

void ScannersView::refresh()
{
    if (!isVisible()) {
        stale = true;
        return;
    }
    stale = false;
    model->setRecords(registry->snapshot());
}

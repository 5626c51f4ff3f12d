#ifndef SCANNERSVIEW_H
#define SCANNERSVIEW_H

#include <QDockWidget>

QT_BEGIN_NAMESPACE
class QSortFilterProxyModel;
class QTableView;
QT_END_NAMESPACE

class ScannerRegistry;
class ScannerTableModel;

// Every scanner that the server heard from, in a dock of the main window:
// a sortable table of the registry, refreshed while it shows. The failures
// of a row by their result show as its tooltip.
class ScannersView : public QDockWidget
{
    Q_OBJECT

public:
    // `registry` (not owned) outlives the view.
    explicit ScannersView(const ScannerRegistry *registry, QWidget *parent = nullptr);

public slots:
    // Takes the registry's entries now, or when the view next shows.
    void refresh();

private:
    friend class TestOvdMain;

    const ScannerRegistry *const registry;
    ScannerTableModel *model;
    QSortFilterProxyModel *sorted;
    QTableView *table;
    bool stale = false;
};

#endif // SCANNERSVIEW_H

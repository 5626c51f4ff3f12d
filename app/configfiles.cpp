#include "app/configfiles.h"
#include "app/eventtable.h"
#include "app/ovdmain.h"
#include "app/windowplacement.h"
#include "host/ovdhost.h"
#include "runtime/settingsfile.h"

#include <QAction>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>

void columnWidths(const QTableWidget *table, QVariantList &widths)
{
    widths.clear();
    for (int i = 0; i < qMin(table->columnCount(), EventColumnCount); ++i) {
        int width = table->columnWidth(i);
        if (width <= 0)
            width = Settings::FallbackColumnWidth;
        widths.append(QVariant(width));
    }
}

// The window's [GUI] values, as the host read them.
void OvdMain::loadSettings()
{
    const Settings &settings = host->settings().general;

    // The file may hold a size that no screen has, or a place on a screen
    // that is gone: the window opens on a screen and no larger than it.
    setGeometry(placedOnScreens(settings.windowGeometry));
    if (settings.windowMaximized)
        showMaximized();
    else
        showNormal();
    loadedGeometry = settings.windowGeometry;
    placedGeometry = geometry();

    maxRows = settings.maxRows;
    detailsAction->setChecked(settings.detailsVisible);
    for (int i = 0; i < qMin(settings.columnWidths.size(), EventColumnCount); ++i)
        eventTable->setColumnWidth(i, settings.columnWidths.at(i));
    if (settings.columnWidths.isEmpty())
        fitColumnsToWidth(eventTable, initialTableWidth());
}

// The width that the table's rows will have once the window is up. A window
// that opens maximized may get its size from the window manager only later,
// so it is taken from the screen.
int OvdMain::initialTableWidth() const
{
    int width = geometry().width();
    if (isMaximized() && screen())
        width = screen()->availableGeometry().width();
    // Leave room for the vertical scroll bar that the first screenful of
    // rows brings, so that the columns do not need a horizontal one then.
    return width - 2 * eventTable->frameWidth() - eventTable->verticalScrollBar()->sizeHint().width();
}

void OvdMain::fillSettings(Settings &settings) const
{
    settings.windowMaximized = isMaximized();
    // A platform may place a window elsewhere than asked: the offscreen one
    // moves it right and down until its 2-pixel frame is on the screen. A
    // window that nobody moved since keeps what the file said, so that the
    // file does not creep at every start.
    settings.windowGeometry = geometry() == placedGeometry ? loadedGeometry : geometry();
    QVariantList widths;
    columnWidths(eventTable, widths);
    settings.columnWidths.clear();
    for (const QVariant &width : qAsConst(widths))
        settings.columnWidths.append(width.toInt());
    settings.maxRows = maxRows;
    settings.detailsVisible = detailsAction->isChecked();
}

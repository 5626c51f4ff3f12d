/*
 * Adds two things to the stock table: a hint painted over the empty viewport, and tooltips worked
 * out when asked for, from the column's width at that moment. No tooltip has to be updated when
 * the user resizes a column.
 */
#include "app/eventtableview.h"
#include "app/eventtable.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

EventTableView::EventTableView(QWidget *parent)
    : QTableWidget(parent)
{
}

void EventTableView::setHint(const QString &text)
{
    if (text == hintText)
        return;
    hintText = text;
    viewport()->update();
}

QString EventTableView::toolTipAt(const QModelIndex &index) const
{
    const QTableWidgetItem *cell = index.isValid() ? itemFromIndex(index) : nullptr;
    if (!cell)
        return QString();
    QStringList lines;
    // The icon takes room from the text: a text that needs 90 pixels with a 16-pixel icon needs
    // 106, so it counts as cut in a column of 100.
    int needed = cellWidth(this, cell->text());
    if (!cell->icon().isNull())
        needed += iconSize().isValid() ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize);
    if (!cell->text().isEmpty() && needed > columnWidth(index.column()))
        lines << cell->text();
    if (!cell->toolTip().isEmpty())
        lines << cell->toolTip();
    return lines.join(QLatin1Char('\n'));
}

void EventTableView::paintEvent(QPaintEvent *event)
{
    QTableWidget::paintEvent(event);
    if (rowCount() > 0 || hintText.isEmpty())
        return;
    // A scroll area paints on its viewport, so the painter opens there, not on the widget itself.
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap, hintText);
}

bool EventTableView::viewportEvent(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QTableWidget::viewportEvent(event);
    const auto *help = static_cast<QHelpEvent *>(event);
    const QString text = toolTipAt(indexAt(help->pos()));
    // Hides a tooltip still up from another cell.
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
    return true;
}

#include "app/eventtable.h"
#include "app/ovdmain.h"

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QtMath>
#include <QStyle>
#include <QPalette>
#include <QTableWidget>

#include <iterator>

namespace {
constexpr int ActionColumn = 4;
constexpr int HeaderHeight = 35;

// What the first four columns are sized for, so that the Action column keeps
// room for a sentence in the default 800-pixel window. Scanner IDs are short
// names; the UID is a 96-bit EPC (24 hex digits), what nearly every tag
// carries; one button is pressed at a time. Longer content gets the room the
// window has beyond that only by the user's hand, and that width is saved.
const char *const TypicalContent[ActionColumn] = {
    "Gate-01",
    "EPC+TID",
    "E28011606000020A1B2C3D4E",
    "Trigger ",
};

const QString ReceivedFormat = QStringLiteral("HH:mm:ss.zzz");

// In the order of EventResult.
const char *const ResultWords[] = {
    QT_TRANSLATE_NOOP("EventResult", "Answered"),
    QT_TRANSLATE_NOOP("EventResult", "No output: the action has none"),
    QT_TRANSLATE_NOOP("EventResult", "Answer not sent"),
    QT_TRANSLATE_NOOP("EventResult", "Bad frame"),
    QT_TRANSLATE_NOOP("EventResult", "Truncated frame"),
    QT_TRANSLATE_NOOP("EventResult", "No whole frame in time"),
    QT_TRANSLATE_NOOP("EventResult", "Not an event notification"),
    QT_TRANSLATE_NOOP("EventResult", "Refused: not in Listen.AllowFrom"),
    QT_TRANSLATE_NOOP("EventResult", "Refused: the connection limits are full"),
};
static_assert(int(std::size(ResultWords)) == EventResultCount, "one text for each result");

} // namespace

int cellWidth(const QTableWidget *table, const QString &text)
{
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const int textWidth = qCeil(QFontMetricsF(table->font()).horizontalAdvance(text));
    return textWidth + 2 * margin + (table->showGrid() ? 1 : 0);
}

QString resultText(const ScannerEvent &event)
{
    QString text = QCoreApplication::translate("EventResult", ResultWords[int(event.result)]);
    if (!event.detail.isEmpty())
        text += QStringLiteral(": ") + event.detail;
    if (event.exchanges > 1)
        text += QStringLiteral(" \u00d7%1").arg(event.exchanges);
    return text;
}

QColor failedRowColor(const QPalette &palette)
{
    const QColor base = palette.color(QPalette::Base);
    const QColor tint(220, 40, 40);
    const auto mix = [](int from, int to) { return (3 * from + to) / 4; };
    return QColor(mix(base.red(), tint.red()), mix(base.green(), tint.green()), mix(base.blue(), tint.blue()));
}

bool eventOfRow(const QTableWidget *table, int row, ScannerEvent &event)
{
    const QTableWidgetItem *item = row >= 0 ? table->item(row, 0) : nullptr;
    if (!item)
        return false;
    event = item->data(EventRole).value<ScannerEvent>();
    return true;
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
    if (table->columnCount() <= ReceivedColumn)
        return;
    // The time, when shown, comes first; hidden, the five columns look as
    // they always did.
    QHeaderView *header = table->horizontalHeader();
    header->moveSection(ReceivedColumn, 0);
    table->setColumnWidth(ReceivedColumn, qMax(cellWidth(table, QStringLiteral("00:00:00.000")),
                                               header->sectionSizeHint(ReceivedColumn)));
    table->setColumnHidden(ReceivedColumn, true);
}

void fitColumnsToWidth(QTableWidget *table, int width)
{
    const QHeaderView *header = table->horizontalHeader();
    int used = 0;
    for (int column = 0; column < ActionColumn; ++column) {
        const int fit = qMax(cellWidth(table, QLatin1String(TypicalContent[column])),
                             header->sectionSizeHint(column));
        table->setColumnWidth(column, fit);
        used += fit;
    }
    const int minimum = qMax(header->defaultSectionSize(), header->sectionSizeHint(ActionColumn));
    table->setColumnWidth(ActionColumn, qMax(width - used, minimum));
}

void OvdMain::showEvents(const QVector<ScannerEvent> &events)
{
    // Of a burst larger than the table, only the rows that stay are made.
    const int skipped = qMax(0, events.size() - maxRows);
    const int count = events.size() - skipped;
    if (count == 0)
        return;
    // One removal, one insertion and one paint per drain, however many rows
    // came: row by row, a burst would lay out and paint the table per row.
    eventTable->setUpdatesEnabled(false);
    const int surplus = eventTable->rowCount() + count - maxRows;
    if (surplus > 0)
        eventTable->model()->removeRows(0, surplus);

    const int first = eventTable->rowCount();
    eventTable->setRowCount(first + count);
    const QBrush failedBackground(failedRowColor(eventTable->palette()));
    const QIcon failedIcon = eventTable->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int i = 0; i < count; ++i) {
        const ScannerEvent &shown = events.at(skipped + i);
        const bool failed = !isGoodResult(shown.result);
        const QString reason = failed ? resultText(shown) : QString();
        // A failure before the notification decoded has no action: its
        // reason and its peer stand there, so the row says at a glance what
        // went wrong and with whom.
        QString action = shown.actionText;
        if (failed && action.isEmpty()) {
            action = shown.peer.isNull()
                ? reason
                : QStringLiteral("%1 (%2)").arg(reason, unmappedAddress(shown.peer).toString());
        }
        const QString texts[EventColumnCount + 1] = {
            shown.scannerId, shown.uidType, shown.uid, shown.buttons, action,
            shown.received.toLocalTime().toString(ReceivedFormat)};
        for (int column = 0; column <= ReceivedColumn; ++column) {
            auto *item = new QTableWidgetItem(texts[column], QTableWidgetItem::Type);
            // No edit trigger would open an editor, but editItem() ignores the triggers.
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (column == 0)
                item->setData(EventRole, QVariant::fromValue(shown));
            if (failed) {
                item->setBackground(failedBackground);
                item->setToolTip(reason);
                if (column == 0)
                    item->setIcon(failedIcon);
            }
            eventTable->setItem(first + i, column, item);
        }
    }
    eventTable->scrollToBottom();
    eventTable->setUpdatesEnabled(true);
}

void OvdMain::setReceivedShown(bool shown)
{
    if (shown == !eventTable->isColumnHidden(ReceivedColumn))
        return;
    // The Action column gives the room and takes it back, so that the rows
    // keep their width; never below what its label needs. A hidden column
    // has no width to read.
    const int action = eventTable->columnWidth(ActionColumn);
    if (shown)
        eventTable->setColumnHidden(ReceivedColumn, false);
    const int received = eventTable->columnWidth(ReceivedColumn);
    if (!shown)
        eventTable->setColumnHidden(ReceivedColumn, true);
    const QHeaderView *header = eventTable->horizontalHeader();
    const int minimum = qMax(header->defaultSectionSize(), header->sectionSizeHint(ActionColumn));
    eventTable->setColumnWidth(ActionColumn, shown ? qMax(action - received, minimum) : action + received);
}

void OvdMain::clearTable()
{
    eventTable->clearContents();
    eventTable->setRowCount(0);
}

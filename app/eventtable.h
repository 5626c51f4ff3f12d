#ifndef EVENTTABLE_H
#define EVENTTABLE_H

#include "stores/scannerevent.h"

#include <QColor>
#include <QMetaType>
#include <QString>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QPalette;
class QTableWidget;
QT_END_NAMESPACE

// The column that shows the scanned UID.
constexpr int UidColumn = 2;
// The five columns of an event's fields, and after them when it came
// (hidden unless the user shows it; its width is not saved).
constexpr int EventColumnCount = 5;
constexpr int ReceivedColumn = 5;

// The whole event of a row, in its first cell under this role.
constexpr int EventRole = Qt::UserRole;

// The event shown in `row`; false when there is no such row.
bool eventOfRow(const QTableWidget *table, int row, ScannerEvent &event);

// How the exchange ended, in words: "Answered", or for a failed one the
// failure, its detail and how many exchanges the event stands for
// ("Bad frame: CRC error ×12").
QString resultText(const ScannerEvent &event);

// The background of a failed exchange's row: the table's own base, tinted
// red, so that the palette's text stays readable in light and dark themes.
QColor failedRowColor(const QPalette &palette);

// Gives the event table its columns and look: one bold label per column on a
// grey header, whole-row single selection, no row numbers, no editing. A
// sixth label is the Received column's: first, and hidden.
void setupEventTable(QTableWidget *table, const QStringList &labels);

// Sets the column widths once: the first four fit typical content and their
// labels, the Action column takes the rest of `width` (the viewport's width),
// but never less than its label or Qt's default section size. No column
// stretches afterwards, so widths the user sets are kept as set.
void fitColumnsToWidth(QTableWidget *table, int width);

// The width a cell of `table` needs to show `text` whole, measured as the
// table's item views draw it: a text margin on each side, and the grid line.
int cellWidth(const QTableWidget *table, const QString &text);

Q_DECLARE_METATYPE(ScannerEvent)

#endif // EVENTTABLE_H

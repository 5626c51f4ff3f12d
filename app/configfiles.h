#ifndef CONFIGFILES_H
#define CONFIGFILES_H

#include <QVariantList>

QT_BEGIN_NAMESPACE
class QTableWidget;
QT_END_NAMESPACE

// Replaces `widths` by the table's column widths as they go into the INI
// file; a column of width 0 or less is stored as 200.
void columnWidths(const QTableWidget *table, QVariantList &widths);

#endif // CONFIGFILES_H

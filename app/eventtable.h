#ifndef EVENTTABLE_H
#define EVENTTABLE_H

#include <QStringList>

QT_BEGIN_NAMESPACE
class QTableWidget;
QT_END_NAMESPACE

// Gives the event table its columns and look: one bold label per column on a
// grey header, whole-row single selection, no row numbers, no editing.
void setupEventTable(QTableWidget *table, const QStringList &labels);

#endif // EVENTTABLE_H

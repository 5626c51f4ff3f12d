#ifndef HISTORYRECORD_H
#define HISTORYRECORD_H

#include <QString>
#include <QVector>

class HistoryDatabase;
struct ScannerEvent;

// Handled events as rows of the history. Apart from HistoryDatabase so that
// a reader of the history (the tool) links no network library.

// One transaction for the whole batch: all rows or none.
bool insertEvents(HistoryDatabase &history, const QVector<ScannerEvent> &events, const QString &serverName,
                  QString &error);

#endif // HISTORYRECORD_H

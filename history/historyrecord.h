#ifndef HISTORYRECORD_H
#define HISTORYRECORD_H

#include "stores/scannerevent.h"

#include <QString>
#include <QVector>

class HistoryDatabase;

// Handled events as rows of the history. Apart from HistoryDatabase so that
// a reader of the history (the tool) links no network library.

// One change to the history: a new row for an event, or, for a row stored
// before its answer went out, whether it did.
struct HistoryChange
{
    enum Kind : quint8 { NewRow = 1, AnswerOutcome = 2 };

    Kind kind = NewRow;
    // NewRow: false while the answer is still to go out (the row's
    // answer_known is then 0 until an AnswerOutcome with its key comes).
    bool answerKnown = true;
    // AnswerOutcome uses only `key`, `answerSent` and `result`.
    ScannerEvent event;
};
Q_DECLARE_TYPEINFO(HistoryChange, Q_MOVABLE_TYPE);

// One transaction for the whole batch: all changes or none. A row whose
// key is in the history already is left as it is, so that a batch can be
// written again after a failure or a kill without doubling a row.
bool applyChanges(HistoryDatabase &history, const QVector<HistoryChange> &changes, const QString &serverName,
                  QString &error);
bool insertEvents(HistoryDatabase &history, const QVector<ScannerEvent> &events, const QString &serverName,
                  QString &error);

#endif // HISTORYRECORD_H

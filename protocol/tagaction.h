#ifndef TAGACTION_H
#define TAGACTION_H

#include "protocol/outaction.h"

#include <QString>
#include <QVector>

class TagActionTable;

// The action for a scanned UID: its entry in `table`, else the "UNKNOWN"
// entry, else the built-in action. An entry with an empty action counts as
// none.
QString resolveTagAction(const TagActionTable &table, const QString &uid);

// Splits "text_part_part..." at every '_' into the text for the event table
// and one output per part. Without a '_', `actionText` keeps its value and
// `outActions` ends empty: such an action is answered with nothing.
void parseTagAction(const QString &action, QString &actionText, QVector<OutAction> &outActions);

// One output part, "KIND[-COLOUR][,STATE[,DURATION]]"; a word it does not
// know leaves the default of its field.
OutAction parseOutputPart(const QString &text);

#endif // TAGACTION_H

/*
 * Finds the action string for a UID and turns it into the event text and a list of outputs.
 * parseTagAction cuts the string at each '_' and hands each part after the first to
 * parseOutputPart. That starts from the defaults of OutAction, so a part with an unknown word
 * still yields an output.
 */
#include "protocol/tagaction.h"
#include "stores/tagactiontable.h"

#include <QStringList>

namespace {

// The built-in action when neither the UID nor "UNKNOWN" has an entry.
// Its text is spelled as the installed configurations know it.
const char DefaultAction[] = "Unkown Tag_LED-Red,0,20";

struct OutTypeWord
{
    const char *word;
    qint32 kind;
};

const OutTypeWord kindWords[] = {
    { "BUZZ", 2 },
    { "VIBR", 3 },
    { "LOCK", 7 },
};

const char *const ledColours[] = { "Green", "Red", "Blue", "Yellow" }; // numbers 1..4

struct OutStateWord
{
    const char *word;
    qint32 code;
};

const OutStateWord stateWords[] = {
    { "0", 0x01 }, // permanent
    { "1", 0x0F },
    { "2", 0x0B },
    { "4", 0x07 },
    { "8", 0x03 },
};

} // namespace

QString resolveTagAction(const TagActionTable &table, const QString &uid)
{
    QString action = table.lookup(uid, QStringLiteral("UNKNOWN"));
    if (action.isEmpty())
        action = QLatin1String(DefaultAction);
    return action;
}

void parseTagAction(const QString &action, QString &actionText, QVector<OutAction> &outActions)
{
    outActions.clear();
    const QStringList segments = action.split(QLatin1Char('_'), Qt::KeepEmptyParts,
                                              Qt::CaseSensitive);
    // Splitting gives at least one segment, so fewer than two means there was no '_'.
    if (segments.size() < 2)
        return;
    actionText = segments.first();
    // Empty parts are kept: "Text__BUZZ" gives two outputs, the first a red LED with all defaults.
    outActions.reserve(segments.size() - 1);
    for (int i = 1; i < segments.size(); ++i)
        outActions.append(parseOutputPart(segments.at(i)));
}

// "BUZZ,2" gives kind 2, number 1, state 0x0B and the default duration 10.
OutAction parseOutputPart(const QString &text)
{
    OutAction out;
    const QStringList fields = text.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    const QStringList words = fields.first().split(QLatin1Char('-'), Qt::KeepEmptyParts,
                                                   Qt::CaseSensitive);
    const QString &kind = words.first();
    if (kind == QLatin1String("LED")) {
        out.outKind = 1;
        if (words.size() > 1) {
            for (int colour = 0; colour < 4; ++colour) {
                if (words.at(1) == QLatin1String(ledColours[colour]))
                    out.outNumber = colour + 1;
            }
        }
    } else {
        // These kinds have no colour, so the default number 2 is replaced by 1. Matching is
        // case-sensitive: "led-Green" finds no entry and stays the default red LED.
        for (const OutTypeWord &w : kindWords) {
            if (kind == QLatin1String(w.word)) {
                out.outKind = w.kind;
                out.outNumber = 1;
            }
        }
    }
    if (fields.size() > 1) {
        for (const OutStateWord &w : stateWords) {
            if (fields.at(1) == QLatin1String(w.word))
                out.outState = w.code;
        }
    }
    if (fields.size() > 2)
        out.outDuration = fields.at(2).toUInt(nullptr, 10);
    return out;
}

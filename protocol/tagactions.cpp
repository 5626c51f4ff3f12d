// Tag actions: from a scanned UID to the output command that answers it.

#include "ovdeventthread.h"
#include "stringqueue.h"
#include "tagactiontable.h"

#include <QStringList>

namespace {

constexpr unsigned char OutputCommandByte = 0x72;
constexpr unsigned char OutputCommandFixed = 0x01;

// The built-in action when neither the UID nor "UNKNOWN" has an entry.
// Its text is spelled as the installed configurations know it.
const char DefaultAction[] = "Unkown Tag_LED-Red,0,20";

struct OutTypeWord
{
    const char *word;
    qint32 kind;
};

// LED is absent because parseOutAction handles it on its own: its number comes from a colour,
// while these kinds use number 1.
const OutTypeWord kindWords[] = {
    { "BUZZ", 2 },
    { "VIBR", 3 },
    { "LOCK", 7 },
};

// The position is the meaning: parseOutAction sends index + 1 as the LED number, so reordering the
// names would change the colours shown.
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

int buildOutputCommand(const QVector<OutAction> &outActions,
                       char (&buffer)[OutputCommand::BufferSize])
{
    // The cap protects the buffer: 63 records take 3 + 63 * 4 = 255 of its 256 bytes, and the
    // count still fits its single byte.
    const int records = qMin(outActions.size(), OutputCommand::MaxRecords);
    char *cursor = buffer;
    *cursor++ = char(OutputCommandByte);
    *cursor++ = char(OutputCommandFixed);
    *cursor++ = char(records);
    for (int i = 0; i < records; ++i) {
        // Kind and number share one byte. A lock, kind 7 and number 1, becomes 0xE0 | 0x01 = 0xE1.
        const OutAction &action = outActions.at(i);
        *cursor++ = char(((action.outKind << 5) | (action.outNumber & 0x0F)) & 0xFF);
        *cursor++ = char(action.outState & 0xFF);
        // Moves cursor on by the two bytes it writes, high byte first, so the next record starts
        // right behind: 20 is sent as 0x00 0x14.
        putBigEndian16(quint16(action.outDuration & 0xFFFF), cursor);
    }
    return int(cursor - buffer);
}

void OvdEventThread::resolveAction(const QString &uid, QString &action) const
{
    action = tagTable->lookup(uid);
    // An entry that exists with an empty action falls through just like a missing one, here and in
    // the next step.
    if (action.isEmpty())
        action = tagTable->lookup(QStringLiteral("UNKNOWN"));
    if (action.isEmpty())
        action = QLatin1String(DefaultAction);
}

void OvdEventThread::parseAction(const QString &action, QString &actionText,
                                 QVector<OutAction> &outActions)
{
    // Cleared before the early return, so a string without '_' cannot leave the outputs of an
    // earlier tag in a reused vector.
    outActions.clear();
    const QStringList segments = action.split(QLatin1Char('_'), Qt::KeepEmptyParts,
                                              Qt::CaseSensitive);
    if (segments.size() < 2)
        return;
    actionText = segments.first();
    outActions.reserve(segments.size() - 1);
    // Starts at 1 because segment 0 is the text, already stored in actionText.
    for (int i = 1; i < segments.size(); ++i) {
        OutAction out;
        parseOutAction(segments.at(i), out);
        outActions.append(out);
    }
}

void OvdEventThread::parseOutAction(const QString &text, OutAction &out)
{
    // Starting again from the defaults means that fields missing in the text do not keep values
    // the caller's object held before.
    out = OutAction();
    const QStringList fields = text.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Splitting with empty parts kept returns at least one element, even for an empty text, so
    // both first() calls have something to return.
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
}

// Sends one command for the whole list and returns what sendFrame reports. An empty list still
// produces a three-byte command with a record count of 0. When sendFrame refuses the payload it
// has logged its own reason, and the line written here follows it.
bool OvdEventThread::sendOutputs(const QVector<OutAction> &outActions)
{
    char payload[OutputCommand::BufferSize];
    const int length = buildOutputCommand(outActions, payload);
    const bool sent = sendFrame(payload, length);
    if (!sent)
        log(QStringLiteral("EVT: Write error"));
    return sent;
}

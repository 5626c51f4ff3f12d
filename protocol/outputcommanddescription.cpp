/*
 * Translates the wire bytes of an output command back into readable lines. describeOutputCommand
 * checks the length, command byte and record count first, then walks the records with one cursor
 * and passes each field to the function that names it. The two word tables hold the known codes;
 * wordFor falls back to hex, so an unknown code does not make the description fail.
 */
#include "protocol/outputcommanddescription.h"
#include "protocol/frame.h"

namespace {

constexpr quint8 OutputCommandByte = 0x72;
constexpr int HeaderSize = 3; // command, fixed 0x01, record count
constexpr int RecordSize = 4; // selector, state, duration (2 bytes)

struct CodeWord
{
    quint8 code;
    const char *word;
};

// Each code packs the kind into the top three bits and the number into the low ones: 0x41 is (2 <<
// 5) | 1, buzzer 1.
const CodeWord kindWords[] = {
    { 0x21, "LED-Green" },
    { 0x22, "LED-Red" },
    { 0x23, "LED-Blue" },
    { 0x24, "LED-Yellow" },
    { 0x41, "BUZZ" },
    { 0x61, "VIBR" },
    { 0xE1, "LOCK" },
};

const CodeWord stateWords[] = {
    { 0x01, "permanent" },
    { 0x0F, "blink 1" },
    { 0x0B, "blink 2" },
    { 0x07, "blink 4" },
    { 0x03, "blink 8" },
};

template <std::size_t N>
QString wordFor(const CodeWord (&table)[N], quint8 code)
{
    for (const CodeWord &entry : table) {
        if (entry.code == code)
            return QLatin1String(entry.word);
    }
    return QStringLiteral("0x") + byteToHex(code);
}

} // namespace

QString outputKindName(quint8 selector)
{
    return wordFor(kindWords, selector);
}

QString outputStateName(quint8 state)
{
    return wordFor(stateWords, state);
}

QString outputDurationText(quint16 duration)
{
    // Quotient and remainder give the tenths exactly: 25 becomes "2.5 s".
    return QStringLiteral("%1.%2 s").arg(duration / 10).arg(duration % 10);
}

bool describeOutputCommand(const QByteArray &payload, QStringList &lines, QString &error)
{
    if (payload.size() < HeaderSize) {
        error = QStringLiteral("payload of %1 bytes is too short for an output command")
                    .arg(payload.size());
        return false;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(payload.constData());
    if (bytes[0] != OutputCommandByte) {
        error = QStringLiteral("not an output command (command byte 0x%1)")
                    .arg(byteToHex(bytes[0]));
        return false;
    }
    const int records = bytes[2];
    // An exact match keeps the loop below inside the payload: two records need 3 + 4 * 2 = 11
    // bytes. A count of 0 passes and gives no lines.
    if (payload.size() != HeaderSize + RecordSize * records) {
        error = QStringLiteral("output command announces %1 records in %2 bytes")
                    .arg(records)
                    .arg(payload.size());
        return false;
    }

    QStringList described;
    const unsigned char *cursor = bytes + HeaderSize;
    for (int i = 0; i < records; ++i) {
        const quint8 selector = *cursor++;
        const quint8 state = *cursor++;
        const quint16 duration = getBigEndian16(cursor);
        described.append(QStringLiteral("%1  %2  %3")
                             .arg(outputKindName(selector), outputStateName(state),
                                  outputDurationText(duration)));
    }
    lines = described;
    return true;
}

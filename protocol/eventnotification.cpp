#include "protocol/eventnotification.h"
#include "protocol/frame.h"
#include "stores/stringqueue.h"

namespace {

constexpr unsigned char EventCommand = 0x22;

enum FirstFlags : unsigned char {
    HasUid = 0x01,
    HasData = 0x02,
    HasSecondFlags = 0x80,
};

enum SecondFlags : unsigned char {
    HasButtons = 0x01,
    HasHardwareAddress = 0x02,
    HasScannerId = 0x04,
};

enum ButtonBits : unsigned char {
    TriggerButton = 0x01,
    LeftButton = 0x02,
    RightButton = 0x04,
};

enum UidTypeByte : unsigned char {
    UidEpc = 0x84,
    UidBarcode = 0xC2,
};
constexpr unsigned char EpcWithTid = 2;
constexpr int HardwareAddressSize = 6;
constexpr int MaxFieldLength = 255; // a text field's length is one byte

// A read cursor that knows where the payload ends; every read asks first.
class PayloadReader
{
public:
    PayloadReader(const char *payload, int length)
        : cursor(reinterpret_cast<const unsigned char *>(payload)),
          end(cursor + length)
    {
    }

    bool has(int count) const { return count <= end - cursor; }
    unsigned char byte() { return *cursor++; }
    quint16 bigEndian16() { return getBigEndian16(cursor); }
    void skip(int count) { cursor += count; }
    const unsigned char *position() const { return cursor; }

private:
    const unsigned char *cursor;
    const unsigned char *end;
};

// Writes the bytes as UTF-16 to `out` if they are UTF-8 throughout, and
// returns the end of what was written, or null at the first sequence that is
// not: a bad lead or continuation byte, a cut-off sequence, an overlong form,
// a surrogate or a value above U+10FFFF. `out` has room for `count` units.
QChar *utf8ToUtf16(const unsigned char *bytes, int count, QChar *out)
{
    const unsigned char *const end = bytes + count;
    while (bytes < end) {
        const unsigned char lead = *bytes++;
        if (lead < 0x80) {
            *out++ = QChar(ushort(lead));
            continue;
        }
        int following;
        uint lowest;
        uint code;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
            lowest = 0x80;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            lowest = 0x800;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            lowest = 0x10000;
            code = lead & 0x07;
        } else {
            return nullptr;
        }
        if (following > end - bytes)
            return nullptr;
        for (int i = 0; i < following; ++i) {
            const unsigned char next = *bytes++;
            if ((next & 0xC0) != 0x80)
                return nullptr;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < lowest || QChar::isSurrogate(code) || code > uint(QChar::LastValidCodePoint))
            return nullptr;
        if (QChar::requiresSurrogates(code)) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(ushort(code));
        }
    }
    return out;
}

// Scanners send text as their configuration tool wrote it: UTF-8 from newer
// ones, Latin-1 from older ones. Latin-1 text with accents is practically
// never valid UTF-8, so a field that decodes as UTF-8 is taken as such and
// anything else as Latin-1. A leading BOM stays as U+FEFF: it is part of
// what the scanner sent, and the table shows a UID as sent.
QString decodeText(const unsigned char *bytes, int count)
{
    // UTF-16 never needs more units than UTF-8 has bytes, nor than Latin-1.
    QString text(count, Qt::Uninitialized);
    QChar *const start = text.data();
    if (const QChar *end = utf8ToUtf16(bytes, count, start)) {
        text.truncate(int(end - start));
        return text;
    }
    for (int i = 0; i < count; ++i)
        start[i] = QChar(ushort(bytes[i]));
    return text;
}

bool isBlank(unsigned char byte)
{
    return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

// Each block reader below returns false when the payload ends before the
// block does; on true the cursor stands after the block.

// The command, a byte not interpreted, the flags and two 16-bit values not
// interpreted.
bool readHeader(PayloadReader &in, unsigned char &flags1, unsigned char &flags2, StringQueue *log)
{
    if (!in.has(3))
        return false;
    if (in.byte() != EventCommand && log)
        log->writeLog(QStringLiteral("EVT: Received wrong command (expected 0x22)"));
    in.skip(1);
    flags1 = in.byte();
    flags2 = 0;
    if (flags1 & HasSecondFlags) {
        if (!in.has(1))
            return false;
        flags2 = in.byte();
    }
    if (!in.has(4))
        return false;
    in.skip(4);
    return true;
}

QString uidTypeText(unsigned char type, unsigned char subType)
{
    if (type == UidEpc)
        return subType == EpcWithTid ? QStringLiteral("EPC+TID") : QStringLiteral("EPC");
    if (type == UidBarcode)
        return QStringLiteral("Barcode");
    return QStringLiteral("Unknown");
}

// A barcode is text without its blanks; any other UID is shown in hex.
bool readUid(PayloadReader &in, EventNotification &decoded)
{
    if (!in.has(3))
        return false;
    const unsigned char type = in.byte();
    const unsigned char subType = in.byte();
    const int uidLength = in.byte();
    if (!in.has(uidLength))
        return false;
    decoded.uidType = uidTypeText(type, subType);
    if (type == UidBarcode) {
        unsigned char text[MaxFieldLength];
        int kept = 0;
        for (int i = 0; i < uidLength; ++i) {
            const unsigned char b = in.byte();
            if (!isBlank(b))
                text[kept++] = b;
        }
        decoded.uid = decodeText(text, kept);
    } else {
        decoded.uid.reserve(2 * uidLength);
        for (int i = 0; i < uidLength; ++i)
            decoded.uid += byteToHex(in.byte());
    }
    return true;
}

// A 16-bit count, a byte not interpreted and that many bytes, not interpreted.
bool skipData(PayloadReader &in)
{
    if (!in.has(3))
        return false;
    const int dataCount = in.bigEndian16();
    in.skip(1);
    if (!in.has(dataCount))
        return false;
    in.skip(dataCount);
    return true;
}

// The button bits and a byte not interpreted.
bool readButtons(PayloadReader &in, EventNotification &decoded)
{
    if (!in.has(2))
        return false;
    const unsigned char bits = in.byte();
    in.skip(1);
    if (bits == 0) {
        decoded.buttons = QStringLiteral("None");
        return true;
    }
    if (bits & TriggerButton)
        decoded.buttons += QStringLiteral("Trigger ");
    if (bits & LeftButton)
        decoded.buttons += QStringLiteral("Left ");
    if (bits & RightButton)
        decoded.buttons += QStringLiteral("Right ");
    return true;
}

bool skipHardwareAddress(PayloadReader &in)
{
    if (!in.has(HardwareAddressSize))
        return false;
    in.skip(HardwareAddressSize);
    return true;
}

// A byte not interpreted, a length byte and the ID's text.
bool readScannerId(PayloadReader &in, EventNotification &decoded)
{
    if (!in.has(2))
        return false;
    in.skip(1);
    const int idLength = in.byte();
    if (!in.has(idLength))
        return false;
    decoded.scannerId = decodeText(in.position(), idLength);
    in.skip(idLength);
    return true;
}

} // namespace

bool decodeNotification(const char *payload, int length, EventNotification &event,
                        StringQueue *log)
{
    PayloadReader in(payload, length);
    unsigned char flags1 = 0;
    unsigned char flags2 = 0;
    EventNotification decoded;
    const bool complete = readHeader(in, flags1, flags2, log)
        && (!(flags1 & HasUid) || readUid(in, decoded))
        && (!(flags1 & HasData) || skipData(in))
        && (!(flags2 & HasButtons) || readButtons(in, decoded))
        && (!(flags2 & HasHardwareAddress) || skipHardwareAddress(in))
        && (!(flags2 & HasScannerId) || readScannerId(in, decoded));
    if (!complete) {
        if (log)
            log->writeLog(QStringLiteral("EVT: Received truncated event notification"));
        return false;
    }
    event = decoded;
    return true;
}

bool isEventCommand(const char *payload, int length)
{
    return length > 0 && static_cast<unsigned char>(payload[0]) == EventCommand;
}

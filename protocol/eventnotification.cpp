#include "protocol/eventnotification.h"
#include "protocol/frame.h"
#include "protocol/uidtext.h"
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

constexpr int HardwareAddressSize = 6;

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

// A barcode is text without its blanks; any other UID is shown in hex.
bool readUid(PayloadReader &in, EventNotification &decoded)
{
    if (!in.has(3))
        return false;
    const unsigned char typeByte = in.byte();
    const unsigned char subType = in.byte();
    const int uidLength = in.byte();
    if (!in.has(uidLength))
        return false;
    const UidType type = uidTypeOf(typeByte, subType);
    decoded.uidType = uidTypeName(type);
    decoded.uid = renderedUid(type, in.position(), uidLength);
    in.skip(uidLength);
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
    decoded.scannerId = scannerText(in.position(), idLength);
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

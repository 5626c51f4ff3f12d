#include "eventnotification.h"
#include "frame.h"
#include "stringqueue.h"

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

enum UidTypeByte : unsigned char {
    UidEpc = 0x84,
    UidBarcode = 0xC2,
};
constexpr unsigned char EpcWithTid = 2;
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

// Scanners send 8-bit text; each byte is widened as a signed number, so
// 0x80..0xFF become U+FF80..U+FFFF. Kept as the installed base shows it.
QChar widen(unsigned char byte)
{
    return QChar(ushort(qint16(qint8(byte))));
}

bool isBlank(unsigned char byte)
{
    return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

} // namespace

bool decodeNotification(const char *payload, int length, EventNotification &event,
                        StringQueue *log)
{
    PayloadReader in(payload, length);
    const auto truncated = [log]() {
        if (log)
            log->writeLog(QStringLiteral("EVT: Received truncated event notification"));
        return false;
    };

    if (!in.has(3))
        return truncated();
    if (in.byte() != EventCommand && log)
        log->writeLog(QStringLiteral("EVT: Received wrong command (expected 0x22)"));
    in.skip(1);
    const unsigned char flags1 = in.byte();
    unsigned char flags2 = 0;
    if (flags1 & HasSecondFlags) {
        if (!in.has(1))
            return truncated();
        flags2 = in.byte();
    }
    if (!in.has(4))
        return truncated();
    in.bigEndian16();
    in.bigEndian16();

    EventNotification decoded;
    if (flags1 & HasUid) {
        if (!in.has(3))
            return truncated();
        const unsigned char type = in.byte();
        const unsigned char subType = in.byte();
        const int uidLength = in.byte();
        if (!in.has(uidLength))
            return truncated();
        if (type == UidEpc) {
            decoded.uidType = QStringLiteral("EPC");
            if (subType == EpcWithTid)
                decoded.uidType += QStringLiteral("+TID");
        } else if (type == UidBarcode) {
            decoded.uidType = QStringLiteral("Barcode");
        } else {
            decoded.uidType = QStringLiteral("Unknown");
        }
        for (int i = 0; i < uidLength; ++i) {
            const unsigned char b = in.byte();
            if (type != UidBarcode)
                decoded.uid += byteToHex(b);
            else if (!isBlank(b))
                decoded.uid += widen(b);
        }
    }
    if (flags1 & HasData) {
        if (!in.has(3))
            return truncated();
        const int dataCount = in.bigEndian16();
        in.skip(1);
        if (!in.has(dataCount))
            return truncated();
        in.skip(dataCount);
    }
    if (flags2 & HasButtons) {
        if (!in.has(2))
            return truncated();
        const unsigned char bits = in.byte();
        in.skip(1);
        if (bits == 0) {
            decoded.buttons = QStringLiteral("None");
        } else {
            if (bits & 0x01)
                decoded.buttons += QStringLiteral("Trigger ");
            if (bits & 0x02)
                decoded.buttons += QStringLiteral("Left ");
            if (bits & 0x04)
                decoded.buttons += QStringLiteral("Right ");
        }
    }
    if (flags2 & HasHardwareAddress) {
        if (!in.has(HardwareAddressSize))
            return truncated();
        in.skip(HardwareAddressSize);
    }
    if (flags2 & HasScannerId) {
        if (!in.has(2))
            return truncated();
        in.skip(1);
        const int idLength = in.byte();
        if (!in.has(idLength))
            return truncated();
        for (int i = 0; i < idLength; ++i)
            decoded.scannerId += widen(in.byte());
    }
    event = decoded;
    return true;
}

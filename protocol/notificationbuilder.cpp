/*
 * Serialises an event into one payload in three stages: check the block sizes, derive the flag
 * bytes, then append header and blocks. The blocks carry no tag of their own, so a reader finds
 * them only by the flags and their fixed order; flags and append steps must therefore change
 * together. Bytes gather in a local array, and the caller's payload is replaced only once
 * everything fits.
 */
#include "protocol/notificationbuilder.h"
#include "protocol/frame.h"

namespace {

constexpr char EventCommand = 0x22;

enum FirstFlags : quint8 {
    HasUid = 0x01,
    HasData = 0x02,
    HasSecondFlags = 0x80,
};

enum SecondFlags : quint8 {
    HasButtons = 0x01,
    HasHardwareAddress = 0x02,
    HasScannerId = 0x04,
};

constexpr int HardwareAddressSize = 6;

void appendBigEndian16(QByteArray &bytes, quint16 value)
{
    char pair[2];
    // putBigEndian16 advances the pointer it is given, which an array name cannot do, so it works
    // on a separate cursor.
    char *cursor = pair;
    putBigEndian16(value, cursor);
    bytes.append(pair, 2);
}

} // namespace

bool buildNotification(const NotificationContent &event, QByteArray &payload, QString &error)
{
    // Sizes are checked here because the later casts would cut them off: a UID of 256 bytes would
    // announce length 0.
    if (event.hasUid && event.uid.size() > 0xFF) {
        error = QStringLiteral("UID of %1 bytes is longer than 255 bytes").arg(event.uid.size());
        return false;
    }
    if (event.hasData && event.data.size() > 0xFFFF) {
        error = QStringLiteral("data block of %1 bytes is longer than 65535 bytes")
                    .arg(event.data.size());
        return false;
    }
    if (event.hasHardwareAddress && event.hardwareAddress.size() != HardwareAddressSize) {
        error = QStringLiteral("hardware address has %1 bytes instead of 6")
                    .arg(event.hardwareAddress.size());
        return false;
    }
    if (event.hasScannerId && event.scannerId.size() > 0xFF) {
        error = QStringLiteral("scanner ID of %1 bytes is longer than 255 bytes")
                    .arg(event.scannerId.size());
        return false;
    }

    quint8 flags1 = 0;
    quint8 flags2 = 0;
    if (event.hasUid)
        flags1 |= HasUid;
    if (event.hasData)
        flags1 |= HasData;
    if (event.hasButtons)
        flags2 |= HasButtons;
    if (event.hasHardwareAddress)
        flags2 |= HasHardwareAddress;
    if (event.hasScannerId)
        flags2 |= HasScannerId;
    // The second flag byte is sent only when it has a bit set, and this bit announces it: UID plus
    // buttons gives 0x81, then 0x01.
    if (flags2 != 0)
        flags1 |= HasSecondFlags;

    QByteArray bytes;
    bytes.append(EventCommand);
    bytes.append('\0');
    bytes.append(char(flags1));
    if (flags2 != 0)
        bytes.append(char(flags2));
    appendBigEndian16(bytes, 0);
    appendBigEndian16(bytes, 0);
    if (event.hasUid) {
        bytes.append(char(event.uidType));
        bytes.append(char(event.uidSubType));
        bytes.append(char(event.uid.size()));
        bytes.append(event.uid);
    }
    if (event.hasData) {
        appendBigEndian16(bytes, quint16(event.data.size()));
        bytes.append('\0');
        bytes.append(event.data);
    }
    if (event.hasButtons) {
        bytes.append(char(event.buttonBits));
        bytes.append('\0');
    }
    if (event.hasHardwareAddress)
        bytes.append(event.hardwareAddress);
    if (event.hasScannerId) {
        bytes.append('\0');
        bytes.append(char(event.scannerId.size()));
        bytes.append(event.scannerId);
    }

    // Blocks that each fit their length field can still be too long together, so the finished size
    // is checked as well.
    if (bytes.size() > Frame::MaxPayload) {
        error = QStringLiteral("event notification of %1 bytes does not fit one frame "
                               "(at most %2 bytes)")
                    .arg(bytes.size())
                    .arg(Frame::MaxPayload);
        return false;
    }
    payload = bytes;
    return true;
}

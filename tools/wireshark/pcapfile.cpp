/*
 * Lays out packets as a capture file in memory, a 24-byte file header and then one record per
 * packet, and writes the result in one go. The output file must be told what to refuse before it
 * is opened, and is committed only after all bytes were accepted.
 */
#include "tools/wireshark/pcapfile.h"

#include "runtime/outputfile.h"

namespace {

constexpr quint32 Magic = 0xA1B2C3D4; // microsecond timestamps
constexpr quint16 VersionMajor = 2;
constexpr quint16 VersionMinor = 4;
constexpr quint32 SnapLength = 262144;
constexpr quint32 LinkTypeRawIp = 101;

void appendLittleEndian16(QByteArray &out, quint16 value)
{
    out += char(value & 0xFF);
    out += char(value >> 8);
}

// Low half first, so Magic is written as D4 C3 B2 A1, from which readers tell the byte order.
void appendLittleEndian32(QByteArray &out, quint32 value)
{
    appendLittleEndian16(out, quint16(value & 0xFFFF));
    appendLittleEndian16(out, quint16(value >> 16));
}

} // namespace

QByteArray pcapFileBytes(const QVector<CapturedPacket> &packets)
{
    QByteArray out;
    appendLittleEndian32(out, Magic);
    appendLittleEndian16(out, VersionMajor);
    appendLittleEndian16(out, VersionMinor);
    appendLittleEndian32(out, 0); // time zone offset: timestamps are UTC
    appendLittleEndian32(out, 0); // timestamp accuracy
    appendLittleEndian32(out, SnapLength);
    appendLittleEndian32(out, LinkTypeRawIp);
    for (const CapturedPacket &packet : packets) {
        // Whole seconds, then the rest in microseconds: 1500000 becomes 1 and 500000.
        appendLittleEndian32(out, quint32(packet.timeUs / 1000000));
        appendLittleEndian32(out, quint32(packet.timeUs % 1000000));
        // Captured length and original length; they are equal because no packet is cut.
        appendLittleEndian32(out, quint32(packet.ip.size()));
        appendLittleEndian32(out, quint32(packet.ip.size()));
        out += packet.ip;
    }
    return out;
}

bool writePcapFile(const QString &fileName, const QVector<CapturedPacket> &packets,
                   QString &error, const QString &readFrom)
{
    OutputFile file(fileName);
    if (!readFrom.isEmpty())
        file.refuse({ readFrom }, QStringLiteral("the log being read"));
    const QByteArray bytes = pcapFileBytes(packets);
    if (!file.open(error)) {
        error = QStringLiteral("Cannot write %1: %2").arg(fileName, error);
        return false;
    }
    // A short write counts as a failure and returns before the commit.
    if (file.device().write(bytes) != bytes.size()) {
        error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.device().errorString());
        return false;
    }
    if (!file.commit(error)) {
        error = QStringLiteral("Cannot write %1: %2").arg(fileName, error);
        return false;
    }
    return true;
}

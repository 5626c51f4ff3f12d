// orvikdemo-log2pcap's reader on any log text: every data segment of the
// capture is one whole frame from a frame line, and packets stay in time order.
#include "protocol/frame.h"
#include "fuzzcheck.h"
#include "tools/wireshark/logcapture.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>

namespace {

constexpr int Ipv4Version = 4;
constexpr int Ipv6Version = 6;
constexpr int Ipv6HeaderSize = 40;
constexpr int TcpHeaderMinimum = 20;

// The TCP payload of a packet as TcpConversation writes it: IPv4 with its
// header length, or IPv6 with no extension headers.
QByteArray tcpPayload(const QByteArray &ip)
{
    FUZZ_CHECK(!ip.isEmpty());
    const auto *bytes = reinterpret_cast<const unsigned char *>(ip.constData());
    const int version = bytes[0] >> 4;
    FUZZ_CHECK(version == Ipv4Version || version == Ipv6Version);
    const int ipHeader = version == Ipv4Version ? (bytes[0] & 0x0F) * 4 : Ipv6HeaderSize;
    FUZZ_CHECK(ip.size() >= ipHeader + TcpHeaderMinimum);
    const int tcpHeader = (bytes[ipHeader + 12] >> 4) * 4;
    FUZZ_CHECK(tcpHeader >= TcpHeaderMinimum && ip.size() >= ipHeader + tcpHeader);
    return ip.mid(ipHeader + tcpHeader);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The log's times are local: one zone makes every run alike.
    setenv("TZ", "UTC", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray text(reinterpret_cast<const char *>(data), int(size));
    QBuffer log(&text);
    FUZZ_CHECK(log.open(QIODevice::ReadOnly));
    const LogCapture capture = readLogCapture(log);

    FUZZ_CHECK(capture.connectionStreams >= 0 && capture.pairedStreams >= 0);
    FUZZ_CHECK(capture.unreadableFrameLines >= 0 && capture.malformedFrameLines >= 0);
    // A frame line carries a direction marker: no more frames than those.
    const int frameLines = text.count("EVT: << ") + text.count("EVT: >> ");
    int frames = 0;
    qint64 lastTimeUs = std::numeric_limits<qint64>::min();
    for (const CapturedPacket &packet : capture.packets) {
        FUZZ_CHECK(packet.timeUs >= lastTimeUs);
        lastTimeUs = packet.timeUs;
        const QByteArray frame = tcpPayload(packet.ip);
        if (frame.isEmpty())
            continue;
        ++frames;
        int declared = 0;
        FUZZ_CHECK(frame.size() >= Frame::LengthKnownAt);
        FUZZ_CHECK(checkFrameHeader(frame.constData(), &declared) == FrameHeader::Ok);
        FUZZ_CHECK(declared == frame.size());
    }
    FUZZ_CHECK(frames + capture.unreadableFrameLines + capture.malformedFrameLines <= frameLines);
    return 0;
}

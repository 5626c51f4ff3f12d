// Frames in both directions: checkFrame on the input taken as a received
// frame, buildFrame on the input taken as a payload.
#include "protocol/frame.h"
#include "fuzzcheck.h"
#include "support/referenceframe.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

constexpr int MaxDumpChecked = 512;

quint16 storedCrc(const char *frame, int length)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame);
    return quint16(bytes[length - 2] | (bytes[length - 1] << 8));
}

// checkFrame may read the L bytes its length field announces, or only the
// header when L is below six: the copy holds exactly those.
void checkReceived(const uint8_t *data, size_t size)
{
    if (size < size_t(Frame::LengthKnownAt))
        return;
    const int length = data[1] * 256 + data[2];
    const int present = length >= Frame::Overhead ? length : Frame::LengthKnownAt;
    if (size_t(present) > size)
        return;
    const auto frame = Fuzz::exactCopy(data, size_t(present));
    const int room = qMax(length - Frame::Overhead, 0);
    const auto payload = Fuzz::exactBlock(size_t(room));
    int payloadLength = Fuzz::CanaryLength;

    const bool sound = data[0] == Frame::StartByte && length >= Frame::Overhead
        && ReferenceFrame::crc(QByteArray::fromRawData(frame.get(), length - 2))
            == storedCrc(frame.get(), length);

    const bool accepted = checkFrame(frame.get(), payload.get(), &payloadLength);
    FUZZ_CHECK(accepted == sound);
    if (accepted) {
        FUZZ_CHECK(payloadLength == room);
        FUZZ_CHECK(std::memcmp(payload.get(), frame.get() + 4, size_t(room)) == 0);
    } else {
        FUZZ_CHECK(payloadLength == Fuzz::CanaryLength);
        FUZZ_CHECK(Fuzz::allCanary(payload.get(), size_t(room)));
    }
}

void checkBuilt(const uint8_t *data, size_t size)
{
    // buildFrame tests no limit: its callers keep to the largest payload.
    const int length = int(qMin(size, size_t(Frame::MaxPayload)));
    const int frameLength = length + Frame::Overhead;
    const auto payload = Fuzz::exactCopy(data, size_t(length));
    const auto frame = Fuzz::exactBlock(size_t(frameLength));

    FUZZ_CHECK(buildFrame(payload.get(), length, frame.get()) == frameLength);
    const auto *bytes = reinterpret_cast<const unsigned char *>(frame.get());
    FUZZ_CHECK(bytes[0] == Frame::StartByte && bytes[3] == Frame::FixedByte);
    FUZZ_CHECK(bytes[1] * 256 + bytes[2] == frameLength);
    FUZZ_CHECK(ReferenceFrame::crc(QByteArray::fromRawData(frame.get(), frameLength - 2))
               == storedCrc(frame.get(), frameLength));

    const auto back = Fuzz::exactBlock(size_t(length));
    int backLength = Fuzz::CanaryLength;
    FUZZ_CHECK(checkFrame(frame.get(), back.get(), &backLength));
    FUZZ_CHECK(backLength == length);
    FUZZ_CHECK(std::memcmp(back.get(), payload.get(), size_t(length)) == 0);

    // The log line: upper-case hex, a bar after the header and after the
    // payload, a blank after every other byte. Its layout depends on the
    // count only, and long lines would take most of the time here.
    if (frameLength > MaxDumpChecked)
        return;
    const QString text = hexDump(QString(), frame.get(), frameLength);
    FUZZ_CHECK(text.size() == 3 * frameLength);
    for (int i = 0; i < frameLength; ++i) {
        const bool bar = i == 3 || i == frameLength - 3;
        FUZZ_CHECK(text.at(3 * i + 2) == QLatin1Char(bar ? '|' : ' '));
    }
    FUZZ_CHECK(text == text.toUpper());
    FUZZ_CHECK(QByteArray::fromHex(text.toLatin1()) == QByteArray::fromRawData(frame.get(), frameLength));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkReceived(data, size);
    checkBuilt(data, size);
    return 0;
}

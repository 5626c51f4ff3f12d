#include "framereceiver.h"
#include "stringqueue.h"

#include <QIODevice>

namespace {
constexpr int ReceiveBudgetMs = 2000; // ten empty waits per frame, not per silence
constexpr int ReceiveWaitMs = 200;
} // namespace

FrameReceiver::FrameReceiver(const std::atomic<bool> &stopRequested)
    : stopRequested(stopRequested)
{
}

FrameReceiver::Result FrameReceiver::receive(QIODevice &device, char *payload,
                                             int *payloadLength, StringQueue *log)
{
    const auto fail = [log](Result result, const QString &reason) {
        if (log)
            log->writeLog(reason);
        return result;
    };
    int budget = ReceiveBudgetMs;
    int expected = Frame::LengthKnownAt;
    int received = 0;
    bool lengthKnown = false;

    for (;;) {
        if (budget <= 0)
            return fail(Timeout, QStringLiteral("EVT: Receive timeout"));
        if (stopRequested.load())
            return fail(Canceled, QStringLiteral("EVT: Receive response canceled"));
        const qint64 available = device.bytesAvailable();
        if (available == 0) {
            device.waitForReadyRead(ReceiveWaitMs);
            budget -= ReceiveWaitMs;
            continue;
        }
        // Everything the device holds counts, also bytes after the frame.
        if (available > Frame::MaxSize - received)
            return fail(Overflow, QStringLiteral("EVT: Receive buffer overflow"));
        if (device.read(buffer + received, available) < available)
            return fail(ReadError, QStringLiteral("EVT: Receive protocol: should never happen error"));
        received += int(available);

        if (!lengthKnown && received >= Frame::LengthKnownAt) {
            if (static_cast<unsigned char>(buffer[0]) != Frame::StartByte)
                return fail(StartByteError, QStringLiteral("EVT: Receive protocol start byte error"));
            const unsigned char *cursor = reinterpret_cast<const unsigned char *>(buffer + 1);
            expected = getBigEndian16(cursor);
            if (expected > Frame::MaxSize)
                return fail(Overflow, QStringLiteral("EVT: Receive buffer overflow"));
            // A length below six cannot hold the header and the CRC: the
            // header itself is broken, so it is rejected like a bad start byte.
            if (expected < Frame::Overhead)
                return fail(StartByteError, QStringLiteral("EVT: Receive protocol start byte error"));
            lengthKnown = true;
        }
        if (lengthKnown && received >= expected)
            break;
    }

    if (log)
        log->writeLog(hexDump(QStringLiteral("EVT: << "), buffer, expected));
    if (checkFrame(buffer, payload, payloadLength))
        return Received;
    return fail(CrcError, QStringLiteral("EVT: Receive CRC error"));
}

#include "protocol/framereceiver.h"
#include "stores/stringqueue.h"

#include <QDeadlineTimer>
#include <QIODevice>

namespace {
qint64 steadyMs()
{
    return QDeadlineTimer::current().deadline();
}
} // namespace

FrameReceiver::FrameReceiver(const std::atomic<bool> &stopRequested, Clock clock)
    : stopRequested(stopRequested),
      clock(clock ? std::move(clock) : Clock(steadyMs))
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
    qint64 budgetEnd = -1; // set by the first wait
    drained = false;
    int expected = Frame::LengthKnownAt;
    received = 0;
    declaredLength = 0;
    bool lengthKnown = false;

    for (;;) {
        if (stopRequested.load())
            return fail(Canceled, QStringLiteral("EVT: Receive response canceled"));
        const qint64 available = device.bytesAvailable();
        if (available == 0) {
            const qint64 now = clock();
            if (budgetEnd < 0)
                budgetEnd = now + ReceiveBudgetMs;
            if (now >= budgetEnd || drained)
                return fail(Timeout, QStringLiteral("EVT: Receive timeout"));
            // Short, so that the stop flag is seen soon.
            const int waitMs = int(qMin<qint64>(budgetEnd - now, ReceiveWaitMs));
            // A wait that gives up before its time has nothing more to come:
            // a socket the peer closed, the end of a buffer.
            drained = !device.waitForReadyRead(waitMs) && clock() - now < waitMs;
            continue;
        }
        // Everything the device holds counts, also bytes after the frame.
        if (available > Frame::MaxSize - received)
            return fail(Overflow, QStringLiteral("EVT: Receive buffer overflow"));
        if (device.read(buffer + received, available) < available)
            return fail(ReadError, QStringLiteral("EVT: Receive protocol: should never happen error"));
        received += int(available);

        if (!lengthKnown && received >= Frame::LengthKnownAt) {
            const FrameHeader header = checkFrameHeader(buffer, &expected);
            declaredLength = expected;
            switch (header) {
            case FrameHeader::Ok:
                break;
            case FrameHeader::TooLong:
                return fail(Overflow, QStringLiteral("EVT: Receive buffer overflow"));
            // A length below six cannot hold the header and the CRC: the
            // header itself is broken, so it is rejected like a bad start byte.
            case FrameHeader::BadStartByte:
            case FrameHeader::TooShort:
                return fail(StartByteError, QStringLiteral("EVT: Receive protocol start byte error"));
            }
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

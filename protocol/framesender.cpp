/*
 * Frames a payload into the member buffer, writes it to the device and logs the outcome; each call
 * overwrites that buffer.
 */
#include "protocol/framesender.h"
#include "stores/stringqueue.h"

#include <QIODevice>

FrameSender::FrameSender(HandOver handOver)
    : handOver(std::move(handOver))
{
}

bool FrameSender::send(QIODevice &device, const char *payload, int payloadLength,
                       StringQueue *log)
{
    if (payloadLength > Frame::MaxPayload) {
        if (log)
            log->writeLog(QStringLiteral("EVT: Send buffer overflow"));
        return false;
    }
    const int frameLength = buildFrame(payload, payloadLength, buffer);
    // A short write skips the hand-over and counts as not sent. Without a handOver, bytes still
    // waiting in the device mean failure too.
    const bool sent = device.write(buffer, frameLength) == frameLength
        && (handOver ? handOver(device) : device.bytesToWrite() == 0);
    if (log) {
        if (sent) {
            log->writeLog(hexDump(QStringLiteral("EVT: >> "), buffer, frameLength));
        } else {
            log->writeLog(QStringLiteral("EVT: Write error, answer not sent: %1")
                              .arg(device.errorString()));
        }
    }
    return sent;
}

// The socket side of the frame layer: one frame in, one frame out, on the
// event thread that owns the connection.

#include "ovdeventthread.h"
#include "stringqueue.h"

#include <QTcpSocket>

namespace {
constexpr int ReceiveBudgetMs = 2000; // ten empty waits per frame, not per silence
constexpr int ReceiveWaitMs = 200;
}

void OvdEventThread::log(const QString &message) const
{
    if (logQueue)
        logQueue->writeLog(message);
}

bool OvdEventThread::receiveFrame(char *payload, int *payloadLength)
{
    int budget = ReceiveBudgetMs;
    int expected = Frame::LengthKnownAt;
    int received = 0;
    bool lengthKnown = false;

    for (;;) {
        if (budget <= 0) {
            log(QStringLiteral("EVT: Receive timeout"));
            return false;
        }
        if (stopRequested.load()) {
            log(QStringLiteral("EVT: Receive response canceled"));
            return false;
        }
        const qint64 available = socket->bytesAvailable();
        if (available == 0) {
            socket->waitForReadyRead(ReceiveWaitMs);
            budget -= ReceiveWaitMs;
            continue;
        }
        // Everything the socket holds counts, also bytes after the frame.
        if (available > Frame::MaxSize - received) {
            log(QStringLiteral("EVT: Receive buffer overflow"));
            return false;
        }
        if (socket->read(receiveBuffer + received, available) < available) {
            log(QStringLiteral("EVT: Receive protocol: should never happen error"));
            return false;
        }
        received += int(available);

        if (!lengthKnown && received >= Frame::LengthKnownAt) {
            if (static_cast<unsigned char>(receiveBuffer[0]) != Frame::StartByte) {
                log(QStringLiteral("EVT: Receive protocol start byte error"));
                return false;
            }
            const unsigned char *cursor = reinterpret_cast<const unsigned char *>(receiveBuffer + 1);
            expected = getBigEndian16(cursor);
            if (expected > Frame::MaxSize) {
                log(QStringLiteral("EVT: Receive buffer overflow"));
                return false;
            }
            // A length below six cannot hold the header and the CRC: the
            // header itself is broken, so it is rejected like a bad start byte.
            if (expected < Frame::Overhead) {
                log(QStringLiteral("EVT: Receive protocol start byte error"));
                return false;
            }
            lengthKnown = true;
        }
        if (lengthKnown && received >= expected)
            break;
    }

    if (logQueue)
        logQueue->writeLog(hexDump(QStringLiteral("EVT: << "), receiveBuffer, expected));
    if (checkFrame(receiveBuffer, payload, payloadLength))
        return true;
    log(QStringLiteral("EVT: Receive CRC error"));
    return false;
}

bool OvdEventThread::sendFrame(const char *payload, int payloadLength)
{
    if (payloadLength > Frame::MaxPayload) {
        log(QStringLiteral("EVT: Send buffer overflow"));
        return false;
    }
    const int frameLength = buildFrame(payload, payloadLength, sendBuffer);
    if (logQueue)
        logQueue->writeLog(hexDump(QStringLiteral("EVT: >> "), sendBuffer, frameLength));
    socket->write(sendBuffer, frameLength);
    return true;
}

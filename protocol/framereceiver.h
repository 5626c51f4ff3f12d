#ifndef FRAMERECEIVER_H
#define FRAMERECEIVER_H

#include "frame.h"

#include <atomic>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class StringQueue;

// Reads one frame at a time from a device whose waitForReadyRead() blocks for
// at most the time asked, such as a socket, into a buffer of its own.
class FrameReceiver
{
public:
    enum Result {
        Received,
        Timeout,
        Canceled,
        Overflow,
        StartByteError,
        ReadError,
        CrcError,
    };

    // `stopRequested` is tested before every read and wait; it must outlive
    // the receiver.
    explicit FrameReceiver(const std::atomic<bool> &stopRequested);

    // Receives one frame from `device` and copies out its payload (room for
    // Frame::MaxPayload bytes); on any other result neither output is
    // written. With `log` set, logs the frame in hex once it is complete and
    // then the reason of a failure, one "EVT: " line each.
    Result receive(QIODevice &device, char *payload, int *payloadLength, StringQueue *log);

private:
    Q_DISABLE_COPY(FrameReceiver)

    const std::atomic<bool> &stopRequested;
    char buffer[Frame::MaxSize];
};

#endif // FRAMERECEIVER_H

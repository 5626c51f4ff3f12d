#ifndef FRAMERECEIVER_H
#define FRAMERECEIVER_H

#include "protocol/frame.h"

#include <atomic>
#include <functional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class StringQueue;

// Reads one frame at a time from a device whose waitForReadyRead() blocks for
// at most the time asked, such as a socket, into a buffer of its own.
//
// A frame has a budget of time, not of waits: ReceiveBudgetMs from the first
// wait, in waits of at most ReceiveWaitMs, however the bytes are cut up.
// Bytes already there are read even when the budget is spent.
class FrameReceiver
{
public:
    static constexpr int ReceiveBudgetMs = 2000;
    static constexpr int ReceiveWaitMs = 200;

    // Milliseconds on a steady clock.
    using Clock = std::function<qint64()>;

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
    // the receiver. Devices that hand over data without a network bring a
    // `clock` that their waits advance; the default is the system's.
    explicit FrameReceiver(const std::atomic<bool> &stopRequested, Clock clock = Clock());

    // Receives one frame from `device` and copies out its payload (room for
    // Frame::MaxPayload bytes); on any other result neither output is
    // written. With `log` set, logs the frame in hex once it is complete and
    // then the reason of a failure, one "EVT: " line each.
    Result receive(QIODevice &device, char *payload, int *payloadLength, StringQueue *log);

    // What the last receive() saw, for saying why it failed: the bytes that
    // came, the frame's length once its header was read (else 0), and
    // whether a Timeout came from a device that had nothing more to come
    // (a peer that closed or reset) rather than from the spent budget.
    int bytesReceived() const { return received; }
    int frameLength() const { return declaredLength; }
    bool endedByPeer() const { return drained; }

private:
    Q_DISABLE_COPY(FrameReceiver)

    const std::atomic<bool> &stopRequested;
    const Clock clock;
    int received = 0;
    int declaredLength = 0;
    bool drained = false;
    char buffer[Frame::MaxSize];
};

#endif // FRAMERECEIVER_H

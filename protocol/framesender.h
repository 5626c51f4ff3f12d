#ifndef FRAMESENDER_H
#define FRAMESENDER_H

#include "protocol/frame.h"

#include <functional>

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class StringQueue;

// Frames payloads into a buffer of its own and writes them to a device.
class FrameSender
{
public:
    // Moves what was written to `device` on to the system; true once the
    // device holds none of it and can still deliver it.
    using HandOver = std::function<bool(QIODevice &device)>;

    // Without `handOver`, the device must take the bytes as they are written.
    explicit FrameSender(HandOver handOver = HandOver());

    // Writes the frame around `payload` to `device` and hands it over.
    // Returns whether it was handed over. With `log` set, logs the frame in
    // hex only then, else one line why it was not sent. A payload above
    // Frame::MaxPayload is refused without writing anything.
    bool send(QIODevice &device, const char *payload, int payloadLength, StringQueue *log);

private:
    Q_DISABLE_COPY(FrameSender)

    const HandOver handOver;
    char buffer[Frame::MaxSize];
};

#endif // FRAMESENDER_H

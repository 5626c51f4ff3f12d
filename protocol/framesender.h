#ifndef FRAMESENDER_H
#define FRAMESENDER_H

#include "frame.h"

QT_BEGIN_NAMESPACE
class QIODevice;
QT_END_NAMESPACE

class StringQueue;

// Frames payloads into a buffer of its own and writes them to a device.
class FrameSender
{
public:
    FrameSender() = default;

    // Writes the frame around `payload` to `device` and, with `log` set, logs
    // it in hex. Returns false, writing nothing and logging why, for a
    // payload above Frame::MaxPayload; what the device does with the bytes is
    // its own business.
    bool send(QIODevice &device, const char *payload, int payloadLength, StringQueue *log);

private:
    Q_DISABLE_COPY(FrameSender)

    char buffer[Frame::MaxSize];
};

#endif // FRAMESENDER_H

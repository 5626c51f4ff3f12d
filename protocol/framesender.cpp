#include "framesender.h"
#include "stringqueue.h"

#include <QIODevice>

bool FrameSender::send(QIODevice &device, const char *payload, int payloadLength,
                       StringQueue *log)
{
    if (payloadLength > Frame::MaxPayload) {
        if (log)
            log->writeLog(QStringLiteral("EVT: Send buffer overflow"));
        return false;
    }
    const int frameLength = buildFrame(payload, payloadLength, buffer);
    if (log)
        log->writeLog(hexDump(QStringLiteral("EVT: >> "), buffer, frameLength));
    device.write(buffer, frameLength);
    return true;
}

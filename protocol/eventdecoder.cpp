/*
 * Receives one frame and decodes its payload into a local event, so the four output strings are
 * assigned only when both steps succeed.
 */
#include "eventnotification.h"
#include "ovdeventthread.h"

bool OvdEventThread::decodeEvent(QString &scannerId, QString &uidType, QString &uid,
                                 QString &buttons)
{
    char payload[Frame::MaxSize];
    int length = 0;
    if (!receiveFrame(payload, &length))
        return false;
    EventNotification event;
    if (!decodeNotification(payload, length, event, logQueue))
        return false;
    scannerId = event.scannerId;
    uidType = event.uidType;
    uid = event.uid;
    buttons = event.buttons;
    return true;
}

#ifndef EVENTNOTIFICATION_H
#define EVENTNOTIFICATION_H

#include <QString>

class StringQueue;

// What one event notification (command 0x22) reports. The barcode and the
// scanner ID are text: UTF-8 where the field is valid UTF-8, else Latin-1.
struct EventNotification
{
    QString scannerId;
    QString uidType;
    QString uid;
    QString buttons;
};

// Walks the payload of an event notification. Returns false, and logs one
// "EVT: " line when `log` is set, if a flag, length or count announces more
// bytes than `length`; never reads past `length`.
bool decodeNotification(const char *payload, int length, EventNotification &event,
                        StringQueue *log);

// Whether the payload starts with the command byte of an event notification.
bool isEventCommand(const char *payload, int length);

#endif // EVENTNOTIFICATION_H

#ifndef SCANNEREVENT_H
#define SCANNEREVENT_H

#include <QString>
#include <QTypeInfo>

// One handled event as the window shows it: one field per table column.
struct ScannerEvent
{
    QString scannerId;
    QString uidType;
    QString uid;
    QString buttons;
    QString actionText;
};
Q_DECLARE_TYPEINFO(ScannerEvent, Q_MOVABLE_TYPE);

inline bool operator==(const ScannerEvent &a, const ScannerEvent &b)
{
    return a.scannerId == b.scannerId && a.uidType == b.uidType && a.uid == b.uid
        && a.buttons == b.buttons && a.actionText == b.actionText;
}

inline bool operator!=(const ScannerEvent &a, const ScannerEvent &b)
{
    return !(a == b);
}

#endif // SCANNEREVENT_H

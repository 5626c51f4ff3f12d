#ifndef EVENTQUEUE_H
#define EVENTQUEUE_H

#include "stores/scannerevent.h"

#include <QMutex>
#include <QQueue>

// A FIFO of handled events, appended by the event threads and drained by the
// window. An event may have every field empty, so taking reports absence
// separately instead of through an empty value.
class EventQueue
{
public:
    EventQueue();

    int count() const;
    void append(const ScannerEvent &event);
    bool takeFirst(ScannerEvent &event); // false, and `event` untouched, when empty

private:
    Q_DISABLE_COPY(EventQueue)

    QQueue<ScannerEvent> events;
    mutable QMutex mutex;
};

#endif // EVENTQUEUE_H

#ifndef EVENTRING_H
#define EVENTRING_H

#include "stores/scannerevent.h"

#include <QVector>

// The most recent events, in memory only, bounded: the newest Capacity of
// them, for the API's list of recent events. They are kept as events and
// written as records only when someone asks: most are never asked for.
class EventRing
{
public:
    static constexpr int Capacity = 1000;

    void append(const ScannerEvent &event);
    // Up to `limit`, newest first.
    QVector<ScannerEvent> newest(int limit) const;
    int size() const { return records.size(); }

private:
    QVector<ScannerEvent> records; // a ring once full; `next` is the oldest then
    int next = 0;
};

#endif // EVENTRING_H

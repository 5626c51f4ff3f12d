/*
 * Holds recent events by appending until Capacity is reached, then overwriting the oldest at
 * `next`; `newest` copies them out, walking back from the latest.
 */
#include "web/eventring.h"

void EventRing::append(const ScannerEvent &event)
{
    if (records.size() < Capacity) {
        records.append(event);
        return;
    }
    records[next] = event;
    next = (next + 1) % Capacity;
}

QVector<ScannerEvent> EventRing::newest(int limit) const
{
    QVector<ScannerEvent> result;
    const int count = qBound(0, limit, records.size());
    result.reserve(count);
    // The newest sits just before `next` (or last, before the ring is full).
    int at = records.size() < Capacity ? records.size() - 1 : (next + Capacity - 1) % Capacity;
    for (int i = 0; i < count; ++i) {
        result.append(records.at(at));
        // Adding the size first keeps the index from going negative: in a full ring, 0 steps to
        // 999.
        at = (at + records.size() - 1) % records.size();
    }
    return result;
}

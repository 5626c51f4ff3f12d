#ifndef EVENTRING_H
#define EVENTRING_H

#include <QByteArray>
#include <QVector>

// The most recent events as their JSON records, in memory only, bounded:
// the newest Capacity of them, for the API's list of recent events.
class EventRing
{
public:
    static constexpr int Capacity = 1000;

    void append(const QByteArray &record);
    // Up to `limit`, newest first.
    QVector<QByteArray> newest(int limit) const;
    int size() const { return records.size(); }

private:
    QVector<QByteArray> records; // a ring once full; `next` is the oldest then
    int next = 0;
};

#endif // EVENTRING_H

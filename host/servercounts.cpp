/*
 * Adds up the handled events, by result and in total, and compares two such states.
 */
#include "host/servercounts.h"
#include "stores/scannerevent.h"

void ServerCounts::count(const ScannerEvent &event)
{
    events += event.exchanges;
    // Counts events, not exchanges: a summary event adds one at most.
    if (!event.answer.isEmpty() && !event.answerSent)
        ++answersNotSent;
    byResult[std::size_t(event.result)] += event.exchanges;
    lastEvent = event.received;
}

qint64 ServerCounts::failed() const
{
    qint64 sum = 0;
    for (int i = 0; i < EventResultCount; ++i) {
        if (!isGoodResult(EventResult(i)))
            sum += byResult[std::size_t(i)];
    }
    return sum;
}

bool ServerCounts::operator==(const ServerCounts &other) const
{
    // A new field must be compared here too, or a change in it alone goes unnoticed.
    return connected == other.connected && events == other.events && answersNotSent == other.answersNotSent
        && lastEvent == other.lastEvent && accepted == other.accepted && refused == other.refused
        && byResult == other.byResult;
}

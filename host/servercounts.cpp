#include "host/servercounts.h"
#include "stores/scannerevent.h"

void ServerCounts::count(const ScannerEvent &event)
{
    ++events;
    if (!event.answer.isEmpty() && !event.answerSent)
        ++answersNotSent;
    lastEvent = event.received;
    byResult[int(event.result)] += event.exchanges;
}

bool ServerCounts::operator==(const ServerCounts &other) const
{
    return connected == other.connected && events == other.events && answersNotSent == other.answersNotSent
        && lastEvent == other.lastEvent && accepted == other.accepted && refused == other.refused
        && byResult == other.byResult;
}

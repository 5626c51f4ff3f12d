#ifndef SERVERCOUNTS_H
#define SERVERCOUNTS_H

#include "stores/eventresult.h"

#include <QDateTime>
#include <QMetaType>

#include <array>

struct ScannerEvent;

// What the running server has done so far, as a status bar shows it.
struct ServerCounts
{
    int connected = 0;         // scanners connected now
    qint64 events = 0;         // exchanges since the start, failed ones too
    qint64 answersNotSent = 0; // answers that did not reach their scanner
    QDateTime lastEvent;       // when the last one came; invalid before the first
    qint64 accepted = 0;       // connections taken by the listener since the start
    qint64 refused = 0;        // connections closed at once: not allowed, or no room
    // Exchanges by how they ended, at the index of their EventResult; a
    // summary event counts as the exchanges it stands for.
    std::array<qint64, EventResultCount> byResult {};

    // Counts one handled event as it is taken from the event queue. An
    // action without outputs has no answer to send: that is no failure.
    void count(const ScannerEvent &event);
    qint64 of(EventResult result) const { return byResult[std::size_t(result)]; }
    // Exchanges that did not go as the protocol wants (see isGoodResult()).
    qint64 failed() const;

    bool operator==(const ServerCounts &other) const;
    bool operator!=(const ServerCounts &other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(ServerCounts)

#endif // SERVERCOUNTS_H

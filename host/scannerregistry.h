#ifndef SCANNERREGISTRY_H
#define SCANNERREGISTRY_H

#include "stores/eventresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>

#include <array>
#include <list>

struct ScannerEvent;

// Exchanges by how they ended, each result at its index.
using ResultCounts = std::array<qint64, EventResultCount>;

qint64 failureCount(const ResultCounts &counts);

// What the server knows of one scanner: its ID, or for exchanges that
// carried none, its peer's address.
struct ScannerRecord
{
    QString key;          // names the entry: "id:" and the ID, else "peer:" and the address
    QString scannerId;    // empty for a peer that sent no ID
    QString peer;         // the last peer, as peerText() writes it
    QDateTime firstSeen;  // UTC
    QDateTime lastSeen;   // UTC
    qint64 events = 0;    // exchanges, good and failed; a summary event counts as its exchanges
    ResultCounts failures {}; // only the failed results count; the good ones stay 0
    EventResult lastResult = EventResult::Answered;
};

// Every scanner that the server has heard from, fed with each handled
// event, the failed ones too. A scanner whose exchanges fail before its ID
// is known counts under its peer's address, apart from the ID's entry.
// The number of entries is bounded: past the limit, the entry seen longest
// ago goes, so that peers that each send another ID cannot take the memory.
class ScannerRegistry
{
public:
    static constexpr int DefaultLimit = 10000;

    explicit ScannerRegistry(int limit = DefaultLimit);

    void add(const ScannerEvent &event);

    int size() const { return int(entries.size()); }
    // The entries last seen no longer than `ms` before `now`.
    int seenWithin(qint64 ms, const QDateTime &now = QDateTime::currentDateTimeUtc()) const;
    // Every entry, the one seen last first.
    QVector<ScannerRecord> snapshot() const;
    // The failures since the start, those of entries gone too.
    const ResultCounts &failures() const { return allFailures; }

    // The whole list as one JSON object in UTF-8, no line break:
    // {"time":"<now>","scanners":[{...}, ...]}, the entry seen last first,
    // times in ISO 8601 UTC with milliseconds.
    QByteArray json(const QDateTime &now = QDateTime::currentDateTimeUtc()) const;

private:
    const int limit;
    // The entry touched last at the back: the front is the one seen longest ago.
    std::list<ScannerRecord> entries;
    QHash<QString, std::list<ScannerRecord>::iterator> byKey;
    ResultCounts allFailures {};
};

#endif // SCANNERREGISTRY_H

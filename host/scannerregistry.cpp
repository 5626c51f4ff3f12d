/*
 * Keeps one record per scanner in a list ordered by last touch, and writes that list out as JSON.
 * add() derives a key from the event, finds the record through a hash of list iterators, moves it
 * to the back and updates it there. The list and the hash must change together: each record has
 * one hash entry that points at it. snapshot() and json() walk the list from the back. No lock is
 * taken here, so no other call may overlap with add().
 */
#include "host/scannerregistry.h"
#include "stores/ipv4mapped.h"
#include "stores/recordwriter.h"
#include "stores/scannerevent.h"

#include <algorithm>

namespace {

QString keyOf(const ScannerEvent &event)
{
    if (!event.scannerId.isEmpty())
        return QStringLiteral("id:") + event.scannerId;
    return QStringLiteral("peer:") + unmappedAddress(event.peer).toString();
}

void appendString(QByteArray &out, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    RecordWriter::appendJsonString(out, utf8.constData(), utf8.size());
}

// Fills the digits from the right and pads with zeros: 7 at width 2 gives "07". The value must not
// be negative, and the width must not exceed the 8 bytes of the buffer.
void appendDigits(QByteArray &out, int value, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

// "2024-05-06T07:08:09.123Z", as Qt::ISODateWithMs writes a UTC moment of
// the years 0 to 9999, written by hand: QDateTime's own takes most of the
// time of a long list.
void appendTime(QByteArray &out, const QDateTime &time)
{
    const qint64 msecs = time.toMSecsSinceEpoch();
    constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
    qint64 days = msecs / DayMs;
    qint64 ofDay = msecs % DayMs;
    // Division rounds toward zero, so a moment before 1970 leaves a negative rest: -1 ms gives day
    // 0 and rest -1, which become day -1 and 86399999, that is 1969-12-31T23:59:59.999Z.
    if (ofDay < 0) {
        ofDay += DayMs;
        --days;
    }
    const QDate date = QDate(1970, 1, 1).addDays(days);
    if (date.year() < 0 || date.year() > 9999) {
        // appendString() adds the quotes here, which the code below writes itself.
        appendString(out, time.toUTC().toString(Qt::ISODateWithMs));
        return;
    }
    // A day has 86400000 ms, which fits an int. For 25689123, the divisions below give 7 hours,
    // 428 % 60 = 8 minutes, 9 seconds and 123 ms.
    const int ms = int(ofDay);
    out += '"';
    appendDigits(out, date.year(), 4);
    out += '-';
    appendDigits(out, date.month(), 2);
    out += '-';
    appendDigits(out, date.day(), 2);
    out += 'T';
    appendDigits(out, ms / 3600000, 2);
    out += ':';
    appendDigits(out, ms / 60000 % 60, 2);
    out += ':';
    appendDigits(out, ms / 1000 % 60, 2);
    out += '.';
    appendDigits(out, ms % 1000, 3);
    out += "Z\"";
}

void appendRecord(QByteArray &out, const ScannerRecord &record)
{
    out += "{\"scanner_id\":";
    appendString(out, record.scannerId);
    out += ",\"peer\":";
    appendString(out, record.peer);
    out += ",\"first_seen\":";
    appendTime(out, record.firstSeen);
    out += ",\"last_seen\":";
    appendTime(out, record.lastSeen);
    out += ",\"events\":" + QByteArray::number(record.events);
    out += ",\"failures\":" + QByteArray::number(failureCount(record.failures));
    out += ",\"failures_by_result\":{";
    // Results without failures are left out, so the comma depends on what was written before, not
    // on the index.
    bool first = true;
    for (int result = 0; result < EventResultCount; ++result) {
        if (record.failures[result] == 0)
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += EventResultNames[result].name;
        out += "\":" + QByteArray::number(record.failures[result]);
    }
    out += "},\"last_result\":\"";
    out += eventResultName(record.lastResult).data();
    out += "\"}";
}

} // namespace

qint64 failureCount(const ResultCounts &counts)
{
    qint64 sum = 0;
    for (const qint64 count : counts)
        sum += count;
    return sum;
}

// At least 1, because add() takes the front entry away once the limit is reached, and an empty
// list has none.
ScannerRegistry::ScannerRegistry(int limit)
    : limit(std::max(1, limit))
{
}

void ScannerRegistry::add(const ScannerEvent &event)
{
    const QString key = keyOf(event);
    auto found = byKey.find(key);
    if (found == byKey.end()) {
        // Only a new key can push an entry out, and it does so before the insert, so the list
        // never exceeds the limit. The hash entry goes first, as its key is read from the record
        // that pop_front() destroys.
        if (int(entries.size()) >= limit) {
            byKey.remove(entries.front().key);
            entries.pop_front();
        }
        ScannerRecord record;
        record.key = key;
        record.scannerId = event.scannerId;
        entries.push_back(record);
        found = byKey.insert(key, std::prev(entries.end()));
    } else {
        // splice() relinks the node without copying it, so the iterator in the hash stays valid.
        entries.splice(entries.end(), entries, found.value());
    }

    ScannerRecord &record = *found.value();
    // The event threads queue their events in about the order they were
    // received, not exactly: the times only ever widen the span.
    const QDateTime received = event.received.isValid() ? event.received.toUTC() : QDateTime::currentDateTimeUtc();
    if (!record.firstSeen.isValid() || received < record.firstSeen)
        record.firstSeen = received;
    if (!record.lastSeen.isValid() || received > record.lastSeen)
        record.lastSeen = received;
    // An event without a peer text leaves the address known from before.
    const QString peer = peerText(event);
    if (!peer.isEmpty())
        record.peer = peer;
    const qint64 exchanges = std::max(1, event.exchanges);
    record.events += exchanges;
    if (!isGoodResult(event.result)) {
        record.failures[int(event.result)] += exchanges;
        allFailures[int(event.result)] += exchanges;
    }
    record.lastResult = event.result;
}

int ScannerRegistry::seenWithin(qint64 ms, const QDateTime &now) const
{
    const QDateTime since = now.addMSecs(-ms);
    // Looks at the whole list: its order is that of the add() calls, which lastSeen follows only
    // roughly, so the count cannot stop at the first older entry.
    return int(std::count_if(entries.cbegin(), entries.cend(),
                             [&since](const ScannerRecord &record) { return record.lastSeen >= since; }));
}

QVector<ScannerRecord> ScannerRegistry::snapshot() const
{
    QVector<ScannerRecord> records;
    records.reserve(int(entries.size()));
    for (auto it = entries.crbegin(); it != entries.crend(); ++it)
        records.append(*it);
    return records;
}

QByteArray ScannerRegistry::json(const QDateTime &now) const
{
    QByteArray out;
    out.reserve(64 + 256 * int(entries.size()));
    out += "{\"time\":";
    appendTime(out, now);
    out += ",\"scanners\":[";
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (it != entries.crbegin())
            out += ',';
        appendRecord(out, *it);
    }
    out += "]}";
    return out;
}

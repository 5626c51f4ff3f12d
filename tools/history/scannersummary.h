#ifndef SCANNERSUMMARY_H
#define SCANNERSUMMARY_H

#include "stores/eventresult.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <array>
#include <tuple>

class HistoryRows;

// The scanners that a history has seen, from its rows: per scanner ID, and
// per peer address for the rows without one (failures before a notification
// decoded, scanners without an ID).
class ScannerSummary
{
public:
    enum Format { Readable, Csv, JsonLines };

    struct Scanner
    {
        QString scannerId;
        QString peer;      // the address without its port; empty for a scanner with an ID
        QString firstSeen; // the stored time, "yyyy-MM-dd HH:mm:ss.zzz" UTC
        QString lastSeen;
        qint64 exchanges = 0;
        std::array<qint64, EventResultCount> byResult {};
        EventResult lastResult = EventResult::Answered;

        qint64 failures() const;
    };

    // Reads the rows of a HistoryQuery in the order of arrival; false with
    // the reason in `error`.
    bool read(HistoryRows &rows, QString &error);

    // One line per scanner, sorted by ID and then by peer; CSV with a header.
    QByteArray text(Format format) const;
    int size() const { return scanners.size(); }

    // "192.0.2.7" of "192.0.2.7:50123", "2001:db8::7" of "[2001:db8::7]:50123".
    static QString addressOf(const QString &peer);

private:
    // Keyed so that the IDs come first, in order, then the peers.
    QMap<std::tuple<bool, QString, QString>, Scanner> scanners;
};

#endif // SCANNERSUMMARY_H

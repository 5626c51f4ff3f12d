#ifndef HISTORYEXPORT_H
#define HISTORYEXPORT_H

#include <QString>

class HistoryRows;
class QIODevice;

// Rows of the history as files for other programs, in the formats of the
// event record (stores/recordwriter.h): CSV (UTF-8, a header row of the
// field names, CRLF line ends), with a ' before a cell that a spreadsheet
// would run as a formula or, RawCsv, every cell as stored; or JSON Lines,
// one object per row with the field names of the service's --json records
// and `server`. The time is ISO 8601 in UTC ("...T14:07:05.042Z").
class HistoryExport
{
public:
    enum Format { Csv, RawCsv, JsonLines };

    // Writes every row that `rows` gives (as HistoryQuery::select() selects
    // them); a SQLite history's text goes through as SQLite keeps it, to the
    // bytes that Qt's conversions would give. Returns the rows written, or
    // -1 with the reason in `error`.
    static qint64 write(HistoryRows &rows, Format format, QIODevice &out, QString &error);

    // "yyyy-MM-dd HH:mm:ss.zzz" (UTC, as stored) to "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString isoTime(const QString &stored);
};

#endif // HISTORYEXPORT_H

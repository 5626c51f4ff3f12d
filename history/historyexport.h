#ifndef HISTORYEXPORT_H
#define HISTORYEXPORT_H

#include <QString>

class HistoryDatabase;
class QIODevice;
class QSqlQuery;
struct HistoryFilter;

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

    // Writes every row that `query` (executed, with the columns of
    // HistoryFilter::columns()) gives. Returns the rows written, or -1 with
    // the reason in `error`.
    static qint64 write(QSqlQuery &query, Format format, QIODevice &out, QString &error);
    // Writes the rows of `filter` in the order of HistoryFilter::selectSql();
    // a SQLite history is read without Qt's conversions of every field, to
    // the same bytes.
    static qint64 write(const HistoryDatabase &db, const HistoryFilter &filter, const QString &orderBy,
                        Format format, QIODevice &out, QString &error);

    // "yyyy-MM-dd HH:mm:ss.zzz" (UTC, as stored) to "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString isoTime(const QString &stored);
};

#endif // HISTORYEXPORT_H

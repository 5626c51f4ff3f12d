#ifndef HISTORYEXPORT_H
#define HISTORYEXPORT_H

#include <QByteArray>
#include <QString>

class HistoryDatabase;
class QIODevice;
class QSqlQuery;
struct HistoryFilter;

// Rows of the history as files for other programs: CSV as RFC 4180 (UTF-8,
// a header row, CRLF line ends, fields quoted when they hold a quote, a
// comma or a line break) or JSON Lines with the field names of the
// service's --json records. The time is ISO 8601 in UTC ("...T14:07:05.042Z").
// In Csv a cell that begins with =, +, -, @, TAB or CR starts with a ' in
// front, so that a spreadsheet shows it as text instead of running it as a
// formula; RawCsv keeps every cell as stored.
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

    static QByteArray csvField(const QString &text, Format format = Csv);
    static QByteArray jsonString(const QString &text);
    // "yyyy-MM-dd HH:mm:ss.zzz" (UTC, as stored) to "yyyy-MM-ddTHH:mm:ss.zzzZ".
    static QString isoTime(const QString &stored);
};

#endif // HISTORYEXPORT_H

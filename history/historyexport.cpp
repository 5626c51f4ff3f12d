#include "history/historyexport.h"
#include "history/historydatabase.h"
#include "history/historyfilter.h"
#include "history/sqliterows.h"
#include "stores/recordwriter.h"

#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QVector>

#include <cstring>

namespace {

constexpr int TimeColumn = 0;
constexpr int AnswerSentColumn = 9;
constexpr int FlushBytes = 1 << 20;

bool flush(QByteArray &buffer, QIODevice &out, QString &error)
{
    if (out.write(buffer) != buffer.size()) {
        error = out.errorString();
        return false;
    }
    buffer.clear();
    return true;
}

RecordWriter::Format recordFormat(HistoryExport::Format format)
{
    switch (format) {
    case HistoryExport::Csv:
        return RecordWriter::Csv;
    case HistoryExport::RawCsv:
        return RecordWriter::RawCsv;
    case HistoryExport::JsonLines:
        return RecordWriter::Json;
    }
    return RecordWriter::Csv;
}

// One row after another into a buffer that is written out a megabyte at a
// time; every field arrives as UTF-8.
class RowWriter
{
public:
    RowWriter(HistoryExport::Format format, QIODevice &out)
        : format(format),
          out(out),
          record(recordFormat(format), buffer)
    {
        buffer.reserve(FlushBytes + 4096);
        if (format != HistoryExport::JsonLines)
            buffer += RecordWriter::csvHeader() + "\r\n";
    }

    void text(int column, const char *data, int size) { record.text(EventField::Id(column), data, size); }
    void text(int column, const QString &value) { record.text(EventField::Id(column), value); }
    void flag(int column, bool value) { record.flag(EventField::Id(column), value); }
    bool endRow(QString &error)
    {
        record.end();
        buffer += format == HistoryExport::JsonLines ? "\n" : "\r\n";
        ++rows;
        return buffer.size() < FlushBytes || flush(buffer, out, error);
    }
    bool finish(QString &error) { return flush(buffer, out, error); }
    qint64 written() const { return rows; }

private:
    const HistoryExport::Format format;
    QIODevice &out;
    QByteArray buffer;
    RecordWriter record;
    qint64 rows = 0;
};

// The stored time "yyyy-MM-dd HH:mm:ss.zzz" as ISO 8601 in bytes, as
// HistoryExport::isoTime() does it to the characters: the same while the
// first 11 bytes are ASCII.
bool isoTimeBytes(const char *data, int size, QByteArray &iso)
{
    if (size < 11) {
        iso = QByteArray(data, size);
        return true;
    }
    for (int i = 0; i < 11; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    }
    iso.resize(size + 1);
    std::memcpy(iso.data(), data, size_t(size));
    iso[10] = 'T';
    iso[size] = 'Z';
    return true;
}

qint64 writeSqlite(SqliteRows &rows, HistoryExport::Format format, QIODevice &out, QString &error)
{
    RowWriter writer(format, out);
    const int columns = HistoryFilter::columns().size();
    QByteArray time;
    while (rows.next()) {
        const char *data = nullptr;
        int size = 0;
        if (rows.utf8(TimeColumn, data, size) && isoTimeBytes(data, size, time))
            writer.text(TimeColumn, time.constData(), time.size());
        else
            writer.text(TimeColumn, HistoryExport::isoTime(rows.value(TimeColumn).toString()));
        for (int column = TimeColumn + 1; column < columns; ++column) {
            if (column == AnswerSentColumn)
                writer.flag(column, rows.value(column).toBool());
            else if (rows.utf8(column, data, size))
                writer.text(column, data, size);
            else
                writer.text(column, rows.value(column).toString());
        }
        if (!writer.endRow(error))
            return -1;
    }
    if (!rows.error().isEmpty()) {
        error = rows.error();
        return -1;
    }
    return writer.finish(error) ? writer.written() : -1;
}

} // namespace

QString HistoryExport::isoTime(const QString &stored)
{
    if (stored.size() < 11)
        return stored;
    QString iso = stored;
    iso[10] = QLatin1Char('T');
    return iso + QLatin1Char('Z');
}

qint64 HistoryExport::write(QSqlQuery &query, Format format, QIODevice &out, QString &error)
{
    RowWriter writer(format, out);
    const int columns = HistoryFilter::columns().size();
    while (query.next()) {
        writer.text(TimeColumn, isoTime(query.value(TimeColumn).toString()));
        for (int column = TimeColumn + 1; column < columns; ++column) {
            if (column == AnswerSentColumn)
                writer.flag(column, query.value(column).toBool());
            else
                writer.text(column, query.value(column).toString());
        }
        if (!writer.endRow(error))
            return -1;
    }
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return -1;
    }
    return writer.finish(error) ? writer.written() : -1;
}

qint64 HistoryExport::write(const HistoryDatabase &db, const HistoryFilter &filter, const QString &orderBy,
                            Format format, QIODevice &out, QString &error)
{
    const QString sql = filter.selectSql(db, orderBy);
    if (SqliteRows::canRead(db.database())) {
        SqliteRows rows;
        if (!rows.prepare(db.database(), sql, filter.values(), error))
            return -1;
        return writeSqlite(rows, format, out, error);
    }
    QSqlQuery query(db.database());
    query.setForwardOnly(true);
    if (!filter.prepare(query, sql) || !query.exec()) {
        error = query.lastError().text();
        return -1;
    }
    return write(query, format, out, error);
}

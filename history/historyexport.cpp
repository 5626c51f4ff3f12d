/*
 * Streams history rows into a device as CSV or JSON Lines. For each row write() goes through the
 * event fields in order, hands each value to a record writer that fills a shared buffer, and
 * flushes that buffer when it is large enough. Text takes the short way as UTF-8 bytes where the
 * rows offer them, and otherwise goes through QString; both ways must give the same output, so the
 * two time conversions have to change together.
 */
#include "history/historyexport.h"
#include "history/historyrows.h"
#include "stores/recordwriter.h"

#include <QIODevice>

#include <cstring>

namespace {

constexpr int FlushBytes = 1 << 20;

bool flush(QByteArray &buffer, QIODevice &out, QString &error)
{
    // A short write counts as a failure, just as -1 does. The buffer is emptied only after
    // success.
    if (out.write(buffer) != buffer.size()) {
        error = out.errorString();
        return false;
    }
    buffer.clear();
    return true;
}

// The stored time "yyyy-MM-dd HH:mm:ss.zzz" as ISO 8601 in bytes, as
// HistoryExport::isoTime() does it to the characters: the same while the
// first 11 bytes are ASCII.
bool isoTimeBytes(const char *data, int size, QByteArray &iso)
{
    // Too short to have a separator at index 10: passed on unchanged, as isoTime() does.
    if (size < 11) {
        iso = QByteArray(data, size);
        return true;
    }
    // Byte 10 is character 10 only if no earlier character takes several bytes. Otherwise false
    // sends the caller to isoTime().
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
    // Reached only by a value outside the enum.
    return RecordWriter::Csv;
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

qint64 HistoryExport::write(HistoryRows &rows, Format format, QIODevice &out, QString &error)
{
    // One row after another into a buffer that is written out a megabyte at
    // a time.
    QByteArray buffer;
    // The size is checked after whole rows, so the buffer can pass FlushBytes by a row; the extra
    // 4096 bytes leave room for that.
    buffer.reserve(FlushBytes + 4096);
    const QByteArray lineEnd = format == JsonLines ? QByteArrayLiteral("\n") : QByteArrayLiteral("\r\n");
    if (format != JsonLines)
        buffer += RecordWriter::csvHeader() + lineEnd;
    RecordWriter record(recordFormat(format), buffer);
    QByteArray time;
    qint64 written = 0;
    while (rows.next()) {
        for (const EventField &field : EventFields) {
            const bool moment = field.kind == EventField::Moment;
            const char *data = nullptr;
            int size = 0;
            // Only JSON can leave a field out, since its values carry names; a CSV row needs every
            // cell to stay under its header.
            if (format == JsonLines && field.omittedWhenUsual && isUsualValue(field, rows.value(field.id)))
                continue;
            if (field.kind == EventField::Flag) {
                record.flag(field.id, rows.value(field.id).toBool());
            } else if (field.kind == EventField::Count) {
                record.count(field.id, rows.value(field.id).toLongLong());
            } else if (rows.utf8(field.id, data, size) && (!moment || isoTimeBytes(data, size, time))) {
                if (moment)
                    record.text(field.id, time.constData(), time.size());
                else
                    record.text(field.id, data, size);
            } else {
                const QString value = rows.value(field.id).toString();
                record.text(field.id, moment ? isoTime(value) : value);
            }
        }
        record.end();
        buffer += lineEnd;
        ++written;
        if (buffer.size() >= FlushBytes && !flush(buffer, out, error))
            return -1;
    }
    // The loop also ends when reading fails, so the end of the rows alone does not mean success.
    // On -1, earlier megabytes may already be in the device.
    if (!rows.error().isEmpty()) {
        error = rows.error();
        return -1;
    }
    // Writes what is left below the threshold; for CSV without rows that is the header alone, and
    // the result is 0.
    return flush(buffer, out, error) ? written : -1;
}

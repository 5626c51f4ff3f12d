#include "historyexport.h"
#include "historyfilter.h"

#include <QIODevice>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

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

} // namespace

QByteArray HistoryExport::csvField(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    bool quote = false;
    for (const char c : utf8) {
        if (c == '"' || c == ',' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    }
    if (!quote)
        return utf8;
    QByteArray out;
    out.reserve(utf8.size() + 8);
    out += '"';
    for (const char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray HistoryExport::jsonString(const QString &text)
{
    QByteArray out;
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20) {
                static const char digits[] = "0123456789abcdef";
                out += "\\u00";
                out += digits[byte >> 4];
                out += digits[byte & 0x0F];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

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
    const QStringList columns = HistoryFilter::columns();
    QByteArray buffer;
    buffer.reserve(FlushBytes + 4096);
    if (format == Csv) {
        buffer += columns.join(QLatin1Char(',')).toUtf8();
        buffer += "\r\n";
    }
    QVector<QByteArray> names;
    for (const QString &column : columns)
        names.append('"' + column.toUtf8() + "\":");

    qint64 rows = 0;
    while (query.next()) {
        for (int column = 0; column < columns.size(); ++column) {
            const QVariant value = query.value(column);
            if (format == Csv) {
                if (column > 0)
                    buffer += ',';
                if (column == 0)
                    buffer += csvField(isoTime(value.toString()));
                else if (column == AnswerSentColumn)
                    buffer += value.toBool() ? "true" : "false";
                else
                    buffer += csvField(value.toString());
            } else {
                buffer += column == 0 ? '{' : ',';
                buffer += names.at(column);
                if (column == 0)
                    buffer += jsonString(isoTime(value.toString()));
                else if (column == AnswerSentColumn)
                    buffer += value.toBool() ? "true" : "false";
                else
                    buffer += jsonString(value.toString());
            }
        }
        buffer += format == Csv ? "\r\n" : "}\n";
        ++rows;
        if (buffer.size() >= FlushBytes && !flush(buffer, out, error))
            return -1;
    }
    if (query.lastError().isValid()) {
        error = query.lastError().text();
        return -1;
    }
    if (!flush(buffer, out, error))
        return -1;
    return rows;
}

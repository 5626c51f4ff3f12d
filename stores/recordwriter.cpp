/*
 * Writes records as JSON objects or CSV rows, appending to the caller's byte array. Each value
 * method first calls begin() for the separator and, in JSON, the key; end() closes the record and
 * readies the writer for the next. CSV cells carry no name, so fields must be written in the order
 * of csvHeader().
 */
#include "stores/recordwriter.h"

#include <array>

namespace {

bool needsCsvQuotes(const char *data, int size)
{
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        if (c == '"' || c == ',' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

// What spreadsheets take for the start of a formula, TAB and CR included
// (some drop them and read on).
bool looksLikeFormula(const char *data, int size)
{
    if (size == 0)
        return false;
    const char c = data[0];
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

// Each field's `"name":`, made once by the compiler: a JSON record costs
// one append per key.
struct JsonKey
{
    // Room for a name of up to 29 characters with its two quotes and the colon. A longer one would
    // not compile, as the keys are built in a constant expression.
    char text[32] = {};
    int size = 0;
};

constexpr std::array<JsonKey, EventFieldCount> jsonKeys()
{
    std::array<JsonKey, EventFieldCount> keys {};
    for (int field = 0; field < EventFieldCount; ++field) {
        const char *name = EventFields[field].name;
        // The position in EventFields equals the field's id, so begin() can use the id as the
        // index.
        JsonKey &key = keys[field];
        key.text[key.size++] = '"';
        while (*name)
            key.text[key.size++] = *name++;
        key.text[key.size++] = '"';
        key.text[key.size++] = ':';
    }
    return keys;
}

constexpr std::array<JsonKey, EventFieldCount> JsonKeys = jsonKeys();

} // namespace

RecordWriter::RecordWriter(Format format, QByteArray &out)
    : format(format),
      out(out)
{
}

// Inline: it is a part of every field's write.
inline void RecordWriter::begin(EventField::Id field)
{
    if (format == Json) {
        // The first field brings the opening brace, each later one a comma.
        out += first ? '{' : ',';
        out.append(JsonKeys[field].text, JsonKeys[field].size);
    } else if (!first) {
        out += ',';
    }
    first = false;
}

void RecordWriter::text(EventField::Id field, const char *data, int size)
{
    begin(field);
    if (format == Json)
        appendJsonString(out, data, size);
    else
        appendCsvCell(out, data, size, format == Csv);
}

void RecordWriter::text(EventField::Id field, const QString &value)
{
    const QByteArray utf8 = value.toUtf8();
    // The size counts UTF-8 bytes, not characters.
    text(field, utf8.constData(), utf8.size());
}

void RecordWriter::flag(EventField::Id field, bool value)
{
    begin(field);
    out += value ? "true" : "false";
}

void RecordWriter::count(EventField::Id field, qint64 value)
{
    begin(field);
    out += QByteArray::number(value);
}

void RecordWriter::null(EventField::Id field)
{
    begin(field);
    // In CSV null is an empty cell, of which begin() has written the separator.
    if (format == Json)
        out += "null";
}

void RecordWriter::end()
{
    if (format == Json)
        out += '}';
    first = true;
}

QByteArray RecordWriter::csvHeader()
{
    QByteArray header;
    for (const EventField &field : EventFields) {
        if (!header.isEmpty())
            header += ',';
        header += field.name;
    }
    return header;
}

void RecordWriter::appendJsonString(QByteArray &out, const char *data, int size)
{
    out += '"';
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        // Unsigned, because UTF-8 bytes from 0x80 up could be negative as char and would then pass
        // for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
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
}

void RecordWriter::appendCsvCell(QByteArray &out, const char *data, int size, bool guardFormula)
{
    const bool quote = needsCsvQuotes(data, size);
    if (quote)
        out += '"';
    // The apostrophe goes inside the quotes, as part of the cell's text: =1,2 becomes "'=1,2".
    if (guardFormula && looksLikeFormula(data, size))
        out += '\'';
    if (!quote) {
        out.append(data, size);
        return;
    }
    for (int i = 0; i < size; ++i) {
        // A quote within a quoted cell is doubled: a"b becomes "a""b".
        if (data[i] == '"')
            out += '"';
        out += data[i];
    }
    out += '"';
}

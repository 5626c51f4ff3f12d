#ifndef RECORDWRITER_H
#define RECORDWRITER_H

#include "stores/eventrecord.h"

#include <QByteArray>
#include <QString>

// Records of events as text for other programs, field by field into a
// buffer, values as UTF-8:
// - Json: one object with the fields' names, no line break. A string
//   escapes the quote, the backslash and every control below 0x20 (\b, \f,
//   \n, \r, \t, else \u00XX); any other byte stays as it is.
// - Csv (RFC 4180): a row of cells without its line end, a cell in double
//   quotes (doubled inside) when it holds a quote, a comma or a line break.
//   A cell that begins with =, +, -, @, TAB or CR starts with a ' in front,
//   so that a spreadsheet shows it as text instead of running it as a
//   formula; RawCsv keeps every cell as it is.
class RecordWriter
{
public:
    enum Format { Json, Csv, RawCsv };

    RecordWriter(Format format, QByteArray &out);

    void text(EventField::Id field, const char *data, int size);
    void text(EventField::Id field, const QString &value);
    void flag(EventField::Id field, bool value);
    void count(EventField::Id field, qint64 value);
    // JSON's null; an empty cell in CSV.
    void null(EventField::Id field);
    // Ends the record (JSON's closing brace); the next field begins another.
    void end();

    // Every field's name, comma-separated: the first row of a CSV file.
    static QByteArray csvHeader();

    static void appendJsonString(QByteArray &out, const char *data, int size);
    static void appendCsvCell(QByteArray &out, const char *data, int size, bool guardFormula);

private:
    void begin(EventField::Id field);

    const Format format;
    QByteArray &out;
    bool first = true;
};

#endif // RECORDWRITER_H

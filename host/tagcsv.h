#ifndef TAGCSV_H
#define TAGCSV_H

#include "runtime/settingsfile.h"

#include <QByteArray>
#include <QStringList>
#include <QVector>

// Tag entries as a CSV file (RFC 4180, UTF-8): a header line "UID,Action",
// then one row per entry, cells in double quotes where they hold a quote, a
// comma or a line break. Cells are written as they are, without the ' that
// guards a spreadsheet from formulas, so that a file read back gives the
// same entries.
class TagCsv
{
public:
    // What a file gives: the entries to take, in the file's order, and one
    // line for each row that is not taken and why.
    struct Import
    {
        QVector<TagEntry> taken;
        QStringList refused;
        QStringList notes; // rows taken with something to know about them
    };

    static QByteArray written(const QVector<TagEntry> &entries);
    // Takes each row whose UID some scan shows (its type guessed from its
    // text, as the entry editor does), whose action reads as written, and
    // whose UID neither `existing` nor an earlier row has.
    static Import read(const QByteArray &text, const QVector<TagEntry> &existing);
};

#endif // TAGCSV_H

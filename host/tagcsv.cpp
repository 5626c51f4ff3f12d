/*
 * Turns tag entries into CSV bytes and back. read() decodes the bytes, lets parsedRows() split
 * them into rows, and then puts each row after the header through the same checks in turn: closed
 * quotes, two cells, UID, action, duplicate. The first check that fails adds one line to the
 * refused ones and drops that row, while the other rows still go through. Neither direction
 * changes the entries in effect: the caller gets the result and applies it.
 */
#include "host/tagcsv.h"
#include "host/tagentrytext.h"
#include "stores/recordwriter.h"

#include <QHash>

namespace {

const char Header[] = "UID,Action";

void appendCell(QByteArray &out, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    RecordWriter::appendCsvCell(out, bytes.constData(), bytes.size(), false);
}

struct Row
{
    int line = 0; // where the row begins, from 1
    QStringList cells;
    bool open = false; // a quote that the file never closes
};

// RFC 4180 records: a line break ends one unless it is inside quotes; CRLF
// and LF both end a line. Rows without a single character are skipped.
QVector<Row> parsedRows(const QString &text)
{
    QVector<Row> rows;
    Row row;
    QString cell;
    bool quoted = false;
    // Tells a blank line from a row with an empty cell: a lone pair of quotes sets it, so that row
    // is kept.
    bool any = false;
    int line = 1;
    row.line = 1;
    const auto endRow = [&] {
        if (any) {
            row.cells.append(cell);
            rows.append(row);
        }
        row = Row();
        row.line = line;
        cell.clear();
        any = false;
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            if (ch == QLatin1Char('"')) {
                // A doubled quote inside quotes stands for one: "a""b" gives a"b. The second is
                // skipped, or it would end the quoted part.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += ch;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                if (ch == QLatin1Char('\n'))
                    ++line;
                cell += ch;
            }
            continue;
        }
        if (ch == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (ch == QLatin1Char(',')) {
            row.cells.append(cell);
            cell.clear();
            any = true;
        } else if (ch == QLatin1Char('\n')) {
            ++line;
            endRow();
        } else if (ch == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n')) {
            // Only a CR right before an LF is dropped. A lone CR stays in its cell, and in an
            // action actionProblem() then refuses it.
            continue;
        } else {
            cell += ch;
            any = true;
        }
    }
    // Text that ends inside quotes marks its last row as open. The endRow() call also takes a last
    // line that has no line break.
    row.open = quoted;
    endRow();
    return rows;
}

} // namespace

QByteArray TagCsv::written(const QVector<TagEntry> &entries)
{
    QByteArray out = QByteArray(Header) + "\r\n";
    for (const TagEntry &entry : entries) {
        appendCell(out, entry.uid);
        out += ',';
        appendCell(out, entry.action);
        out += "\r\n";
    }
    return out;
}

TagCsv::Import TagCsv::read(const QByteArray &text, const QVector<TagEntry> &existing)
{
    Import result;
    QString decoded = QString::fromUtf8(text);
    if (decoded.startsWith(QChar(0xFEFF)))
        decoded.remove(0, 1);
    const QVector<Row> rows = parsedRows(decoded);
    // Joining the cells again lets a header with quoted cells or in another letter case pass.
    // Without a header nothing is taken, since the first row could be an entry that would be lost
    // unnoticed.
    if (rows.isEmpty() || rows.first().cells.join(QLatin1Char(',')).trimmed().compare(QLatin1String(Header), Qt::CaseInsensitive) != 0) {
        result.refused.append(QStringLiteral("Line 1 is not the header %1: nothing taken").arg(QLatin1String(Header)));
        return result;
    }
    QHash<QString, int> seen; // UID → the line that gave it, 0 for an entry in effect
    for (const TagEntry &entry : existing)
        seen.insert(entry.uid, 0);
    for (int i = 1; i < rows.size(); ++i) {
        const Row &row = rows.at(i);
        const auto refuse = [&](const QString &why) {
            result.refused.append(QStringLiteral("Line %1: %2").arg(row.line).arg(why));
        };
        if (row.open) {
            refuse(QStringLiteral("a quote is never closed"));
            continue;
        }
        if (row.cells.size() != 2) {
            refuse(QStringLiteral("%1 cells instead of a UID and an action").arg(row.cells.size()));
            continue;
        }
        const QString &typed = row.cells.at(0);
        const UidType type = guessedUidType(typed);
        const QString uidProblem = entryUidProblem(type, typed);
        if (!uidProblem.isEmpty()) {
            refuse(QStringLiteral("bad UID \"%1\": %2").arg(typed, uidProblem));
            continue;
        }
        // Duplicates are looked up by the form that entryUid() gives, so two spellings with the
        // same result count as one UID.
        const TagEntry entry{entryUid(type, typed), row.cells.at(1)};
        const QString problem = actionProblem(entry.action);
        if (!problem.isEmpty()) {
            refuse(QStringLiteral("bad action for %1: %2").arg(entry.uid, problem));
            continue;
        }
        const auto earlier = seen.constFind(entry.uid);
        if (earlier != seen.constEnd()) {
            // Rows count their lines from 1, so 0 cannot be mistaken for a row of this file.
            refuse(earlier.value() == 0
                       ? QStringLiteral("duplicate: an entry has the UID %1 already").arg(entry.uid)
                       : QStringLiteral("duplicate: line %1 has the UID %2").arg(earlier.value()).arg(entry.uid));
            continue;
        }
        // Only a row that passed every check is noted, so a refused row does not block a later one
        // with the same UID.
        seen.insert(entry.uid, row.line);
        if (!entry.action.contains(QLatin1Char('_')))
            result.notes.append(QStringLiteral("Line %1: %2 gets no answer: its action has no '_'")
                                    .arg(row.line)
                                    .arg(entry.uid));
        result.taken.append(entry);
    }
    return result;
}

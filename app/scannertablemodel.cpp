/*
 * Keeps the last snapshot of scanner records as table rows and turns them into texts, tooltips and
 * sort values. setRecords() matches the new records to the rows by key through rowOfKey, which has
 * to name the right index in rows after every update. data() then answers from rows alone, and the
 * same column gives a text for display but a raw moment or count for SortRole.
 */
#include "app/scannertablemodel.h"

#include <QStringList>

namespace {
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Most scanners were seen today: their time alone fits the column, and the
// tooltip has the date.
QString shownTime(const QDateTime &moment)
{
    // Converted before the dates are compared, as the day depends on the zone: 23:30 UTC is
    // already 01:30 of the next day at UTC+2.
    const QDateTime local = moment.toLocalTime();
    return local.date() == QDate::currentDate() ? local.toString(QStringLiteral("HH:mm:ss"))
                                                : local.toString(TimeFormat);
}
}

ScannerTableModel::ScannerTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Known keys are updated in place and new ones go to the end, whatever the order of the snapshot.
// With rows A, B and a snapshot C, B, A, the rows become A, B, C. If a key is missing from the
// snapshot, the whole model is reset instead.
void ScannerTableModel::setRecords(const QVector<ScannerRecord> &records)
{
    QVector<ScannerRecord> added;
    // An empty range to start with: if no row is updated, changedLast stays -1 and no dataChanged
    // goes out.
    int changedFirst = rows.size();
    int changedLast = -1;
    QVector<bool> seen(rows.size(), false);
    for (const ScannerRecord &record : records) {
        const auto found = rowOfKey.constFind(record.key);
        if (found == rowOfKey.cend()) {
            added.append(record);
            continue;
        }
        const int row = found.value();
        seen[row] = true;
        rows[row] = record;
        changedFirst = qMin(changedFirst, row);
        changedLast = qMax(changedLast, row);
    }
    // Only the registry's bound takes entries away: then the rows start anew.
    if (seen.contains(false)) {
        // The updates made above were not signalled yet; the reset covers them, at the price of
        // the view's selection.
        beginResetModel();
        rows = records;
        rowOfKey.clear();
        for (int row = 0; row < rows.size(); ++row)
            rowOfKey.insert(rows.at(row).key, row);
        endResetModel();
        return;
    }
    if (changedLast >= 0)
        emit dataChanged(index(changedFirst, 0), index(changedLast, ColumnCount - 1));
    if (added.isEmpty())
        return;
    // Both bounds are inclusive: with 3 rows and 2 added, the new ones are 3 to 4.
    beginInsertRows(QModelIndex(), rows.size(), rows.size() + added.size() - 1);
    for (const ScannerRecord &record : added) {
        // The size before the append is the index that the record gets.
        rowOfKey.insert(record.key, rows.size());
        rows.append(record);
    }
    endInsertRows();
}

int ScannerTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows.size();
}

int ScannerTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ScannerTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return QVariant();
    const ScannerRecord &record = rows.at(index.row());
    const bool sorting = role == SortRole;
    if (role == Qt::ToolTipRole) {
        if (index.column() == FirstSeenColumn || index.column() == LastSeenColumn) {
            const QDateTime moment = index.column() == FirstSeenColumn ? record.firstSeen : record.lastSeen;
            return moment.toLocalTime().toString(TimeFormat);
        }
        if (index.column() == PeerColumn)
            return record.peer;
        // A row with an ID falls through to the failures, as the count and result columns do.
        if (index.column() == ScannerIdColumn && record.scannerId.isEmpty())
            return tr("No scanner ID came from this peer: its exchanges count under its address");
        const QString failures = failuresText(record.failures);
        return failures.isEmpty() ? tr("No failures") : tr("Failures by result:\n") + failures;
    }
    if (role == Qt::TextAlignmentRole && (index.column() == EventsColumn || index.column() == FailuresColumn))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && !sorting)
        return QVariant();
    switch (index.column()) {
    case ScannerIdColumn:
        // A missing ID sorts as empty text, not by the bracket of its placeholder.
        return record.scannerId.isEmpty() && !sorting ? tr("(no ID)") : record.scannerId;
    case PeerColumn:
        return record.peer;
    case FirstSeenColumn:
        // As text, 09:15:00 of today would sort before an older moment that begins with its year,
        // 20…; QDateTime values compare by time.
        return sorting ? QVariant(record.firstSeen) : shownTime(record.firstSeen);
    case LastSeenColumn:
        return sorting ? QVariant(record.lastSeen) : shownTime(record.lastSeen);
    case EventsColumn:
        return record.events;
    case FailuresColumn:
        return failureCount(record.failures);
    case LastResultColumn:
        return resultText(record.lastResult);
    }
    return QVariant();
}

QVariant ScannerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ScannerIdColumn:
        return tr("Scanner-ID");
    case PeerColumn:
        return tr("Peer");
    case FirstSeenColumn:
        return tr("First seen");
    case LastSeenColumn:
        return tr("Last seen");
    case EventsColumn:
        return tr("Events");
    case FailuresColumn:
        return tr("Failures");
    case LastResultColumn:
        return tr("Last result");
    }
    return QVariant();
}

QString ScannerTableModel::resultText(EventResult result)
{
    return QString(eventResultName(result)).replace(QLatin1Char('_'), QLatin1Char(' '));
}

QString ScannerTableModel::failuresText(const ResultCounts &failures)
{
    QStringList lines;
    for (int result = 0; result < EventResultCount; ++result) {
        // Results that never occurred are left out, so the text is empty when all counts are zero,
        // which data() tests for.
        if (failures[result] > 0)
            lines.append(QStringLiteral("%1: %2").arg(resultText(EventResult(result))).arg(failures[result]));
    }
    return lines.join(QLatin1Char('\n'));
}

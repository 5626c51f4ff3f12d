#include "history/historytablemodel.h"
#include "history/historydatabase.h"
#include "history/historyrows.h"
#include "history/historytime.h"
#include "stores/eventrecord.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

constexpr int PageRows = 256;

} // namespace

HistoryTableModel::HistoryTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

HistoryTableModel::~HistoryTableModel() = default;

void HistoryTableModel::setRows(std::unique_ptr<HistoryRows> rows)
{
    beginResetModel();
    source = std::move(rows);
    cells.clear();
    failure.clear();
    atEnd = !source;
    shownRows = read(PageRows);
    endResetModel();
}

void HistoryTableModel::clear()
{
    beginResetModel();
    source.reset();
    cells.clear();
    shownRows = 0;
    failure.clear();
    atEnd = true;
    endResetModel();
}

int HistoryTableModel::read(int count)
{
    int rows = 0;
    for (; !atEnd && rows < count; ++rows) {
        if (!source->next()) {
            atEnd = true;
            failure = source->error();
            break;
        }
        for (int column = 0; column < EventFieldCount; ++column)
            cells.append(source->value(column));
    }
    return rows;
}

int HistoryTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : shownRows;
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const
{
    // Nothing to show has no columns either.
    return parent.isValid() || !source ? 0 : EventFieldCount;
}

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= shownRows || index.column() >= EventFieldCount
        || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const QVariant value = cells.at(index.row() * EventFieldCount + index.column());
    if (role != Qt::DisplayRole)
        return value;
    if (EventFields[index.column()].kind == EventField::Flag)
        return value.toBool() ? QStringLiteral("\u2713") : QStringLiteral("\u2717");
    if (EventFields[index.column()].kind != EventField::Moment)
        return value;
    // Read as UTC from the start ("Z"): as a local time, an hour that a
    // clock change skips would not exist.
    const QDateTime time = parseHistoryTime(value.toString() + QLatin1Char('Z'));
    if (!time.isValid())
        return value;
    return time.toLocalTime().toString(QLatin1String(HistoryDatabase::StoredTimeFormat));
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < EventFieldCount)
        return QCoreApplication::translate("EventField", EventFields[section].title);
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool HistoryTableModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !atEnd;
}

void HistoryTableModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || atEnd)
        return;
    const int rows = read(PageRows);
    if (rows == 0)
        return;
    beginInsertRows(QModelIndex(), shownRows, shownRows + rows - 1);
    shownRows += rows;
    endInsertRows();
}

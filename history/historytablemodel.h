#ifndef HISTORYTABLEMODEL_H
#define HISTORYTABLEMODEL_H

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

class HistoryRows;

// The rows of a HistoryQuery as a table for a view, one column per field of
// the event record, read a page at a time as the view scrolls, so that a
// history of a million rows shows as fast as a small one. The time shows in
// local time, as the window shows every time, a flag as ✓ or ✗; the rest
// as the database gives it.
class HistoryTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit HistoryTableModel(QObject *parent = nullptr);
    ~HistoryTableModel() override;

    // Shows `rows` from their first page on, in place of what was shown.
    void setRows(std::unique_ptr<HistoryRows> rows);
    // Shows nothing and lets go of the rows, which must happen before
    // their connection closes.
    void clear();
    // Why reading the rows stopped before their end; empty when it did not.
    QString error() const { return failure; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

private:
    Q_DISABLE_COPY(HistoryTableModel)

    // Reads up to `count` rows onto the end of `cells`; returns how many.
    int read(int count);

    std::unique_ptr<HistoryRows> source;
    QVector<QVariant> cells; // the rows read so far, one after another
    int shownRows = 0;
    bool atEnd = true;
    QString failure;
};

#endif // HISTORYTABLEMODEL_H

#ifndef SCANNERTABLEMODEL_H
#define SCANNERTABLEMODEL_H

#include "host/scannerregistry.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <QVector>

// The scanners of a registry's snapshot as rows: one per scanner ID (or
// peer without one), times in local time. An update keeps the rows that
// stay, so that a selection and a sort survive it. SortRole gives each
// column's value as it sorts: the moments and the counts as themselves.
class ScannerTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ScannerIdColumn, PeerColumn, FirstSeenColumn, LastSeenColumn, EventsColumn,
                  FailuresColumn, LastResultColumn, ColumnCount };
    static constexpr int SortRole = Qt::UserRole;

    explicit ScannerTableModel(QObject *parent = nullptr);

    void setRecords(const QVector<ScannerRecord> &records);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // A result for people: "bad frame" for bad_frame.
    static QString resultText(EventResult result);
    // One line per failed result that counts, "timeout: 2"; empty for none.
    static QString failuresText(const ResultCounts &failures);

private:
    QVector<ScannerRecord> rows;
    QHash<QString, int> rowOfKey;
};

#endif // SCANNERTABLEMODEL_H

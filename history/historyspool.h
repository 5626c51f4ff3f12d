#ifndef HISTORYSPOOL_H
#define HISTORYSPOOL_H

#include "history/historyrecord.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// An append-only file of history changes that wait for a database that
// fails or is locked, so that a kill loses none of them; the writer empties
// it once they are in the database. Each record is
//   "OVS1", payload length (4 bytes, little-endian), payload (QDataStream,
//   Qt 5.15), checksum of the payload (2 bytes, little-endian): Qt's
//   qChecksum, CRC-16/X-25 (ISO 3309: polynomial 0x1021 reflected, preset
//   0xFFFF, final XOR 0xFFFF).
// A payload that ends before the event's result is one of the first
// version's; its result is worked out as the history's migration does.
// The file is outside data when it is read back: a record cut short by a
// kill in mid-write or any other damage is skipped, and reading goes on at
// the next record that is whole.
class HistorySpool
{
public:
    // A record's payload is one event, far below this.
    static constexpr int MaxPayload = 64 * 1024;

    explicit HistorySpool(const QString &path);

    QString path() const { return filePath; }

    // Every whole record of the file, in order; `skippedBytes` counts what
    // was not. A missing file is an empty spool.
    QVector<HistoryChange> load(qint64 &skippedBytes, QString &error) const;
    bool append(const QVector<HistoryChange> &changes, QString &error) const;
    // Removes the file: its changes are in the database.
    bool clear(QString &error) const;

    static QByteArray encode(const HistoryChange &change);
    static QVector<HistoryChange> decode(const QByteArray &bytes, qint64 &skippedBytes);

private:
    const QString filePath;
};

#endif // HISTORYSPOOL_H

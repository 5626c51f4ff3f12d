#include "history/historyspool.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

namespace {

// Its four bytes are both the start of a record and the mark that decode() searches for after
// damage; the length field sits right behind them, at offset 4.
const QByteArray Magic = QByteArrayLiteral("OVS1");
constexpr int HeaderSize = 8;  // magic and payload length
constexpr int TrailerSize = 2; // the payload's checksum

// What a record of an earlier version, which ends before the result, says
// of it: what the history's migration works out for its rows too.
EventResult resultOfOldRecord(const HistoryChange &change)
{
    if (change.kind == HistoryChange::NewRow && change.event.answer.isEmpty())
        return EventResult::NoOutput;
    if (change.answerKnown && !change.event.answerSent)
        return EventResult::NotSent;
    return EventResult::Answered;
}

// The result and what a failure carries follow the fields of the first
// version's records, which a spool left by that version still holds.
bool decodeResult(QDataStream &in, HistoryChange &change)
{
    if (in.atEnd()) {
        change.event.result = resultOfOldRecord(change);
        return true;
    }
    quint8 result = 0;
    in >> result;
    if (result >= EventResultCount)
        return false;
    change.event.result = EventResult(result);
    if (change.kind == HistoryChange::NewRow) {
        qint32 exchanges = 0;
        in >> change.event.detail >> exchanges;
        if (exchanges < 1)
            return false;
        change.event.exchanges = exchanges;
    }
    return true;
}

bool decodePayload(const QByteArray &payload, HistoryChange &change)
{
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_15);
    quint8 kind = 0;
    in >> kind >> change.event.key >> change.event.answerSent;
    if (kind == HistoryChange::NewRow) {
        change.kind = HistoryChange::NewRow;
        qint64 receivedMs = -1;
        QString peer;
        in >> change.answerKnown >> change.event.scannerId >> change.event.uidType >> change.event.uid
            >> change.event.buttons >> change.event.actionText >> receivedMs >> peer >> change.event.peerPort
            >> change.event.answer;
        if (receivedMs >= 0)
            change.event.received = QDateTime::fromMSecsSinceEpoch(receivedMs, Qt::UTC);
        change.event.peer = QHostAddress(peer);
    } else if (kind == HistoryChange::AnswerOutcome) {
        change.kind = HistoryChange::AnswerOutcome;
    } else {
        return false;
    }
    return in.status() == QDataStream::Ok && decodeResult(in, change) && in.status() == QDataStream::Ok
        && in.atEnd();
}

} // namespace

HistorySpool::HistorySpool(const QString &path)
    : filePath(path)
{
}

QByteArray HistorySpool::encode(const HistoryChange &change)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_15);
        const ScannerEvent &event = change.event;
        out << quint8(change.kind) << event.key << event.answerSent;
        if (change.kind == HistoryChange::NewRow) {
            out << change.answerKnown << event.scannerId << event.uidType << event.uid << event.buttons
                << event.actionText << qint64(event.received.isValid() ? event.received.toMSecsSinceEpoch() : -1)
                << (event.peer.isNull() ? QString() : event.peer.toString()) << event.peerPort << event.answer;
        }
        out << quint8(event.result);
        if (change.kind == HistoryChange::NewRow)
            out << event.detail << qint32(event.exchanges);
    }
    QByteArray record = Magic;
    uchar number[4];
    qToLittleEndian<quint32>(quint32(payload.size()), number);
    record.append(reinterpret_cast<const char *>(number), 4);
    record.append(payload);
    qToLittleEndian<quint16>(qChecksum(payload.constData(), uint(payload.size())), number);
    record.append(reinterpret_cast<const char *>(number), 2);
    return record;
}

QVector<HistoryChange> HistorySpool::decode(const QByteArray &bytes, qint64 &skippedBytes)
{
    QVector<HistoryChange> changes;
    skippedBytes = 0;
    int at = 0;
    while (at < bytes.size()) {
        bool whole = false;
        int length = 0;
        // At least ten bytes must be left for header and trailer. That also keeps the subtraction
        // below from going negative, which as an unsigned number would let a huge length pass.
        if (bytes.size() - at >= HeaderSize + TrailerSize && bytes.mid(at, Magic.size()) == Magic) {
            const quint32 declared = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
            // The declared length is checked before a payload byte is read.
            if (declared <= quint32(MaxPayload) && declared <= quint32(bytes.size() - at - HeaderSize - TrailerSize)) {
                length = int(declared);
                const QByteArray payload = bytes.mid(at + HeaderSize, length);
                const quint16 sum = qFromLittleEndian<quint16>(bytes.constData() + at + HeaderSize + length);
                HistoryChange change;
                if (sum == qChecksum(payload.constData(), uint(payload.size())) && decodePayload(payload, change)) {
                    changes.append(change);
                    whole = true;
                }
            }
        }
        // A 20-byte payload moves `at` on by 8 + 20 + 2 = 30. For a damaged record the declared
        // length is not used, as it may itself be wrong.
        if (whole) {
            at += HeaderSize + length + TrailerSize;
            continue;
        }
        // Reading goes on at the next record's start.
        int next = bytes.indexOf(Magic, at + 1);
        if (next < 0)
            next = bytes.size();
        // Searching from at + 1 guarantees progress even when the bad record begins with the
        // magic. With 25 stray bytes before a good record, `at` goes from 0 to 25 and 25 is
        // counted.
        skippedBytes += next - at;
        at = next;
    }
    return changes;
}

// An empty result has two meanings: `error` is set only when an existing file cannot be opened.
QVector<HistoryChange> HistorySpool::load(qint64 &skippedBytes, QString &error) const
{
    skippedBytes = 0;
    QFile file(filePath);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    return decode(file.readAll(), skippedBytes);
}

// On false some of the records may be in the file already. A caller that appends them again
// doubles them there, which the row keys make up for in the database.
bool HistorySpool::append(const QVector<HistoryChange> &changes, QString &error) const
{
    QByteArray records;
    for (const HistoryChange &change : changes)
        records.append(encode(change));
    QFile file(filePath);
    // Unbuffered: a write that returns is with the system, which keeps it
    // when the program is killed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        error = file.errorString();
        return false;
    }
    if (file.write(records) != records.size()) {
        error = file.errorString();
        // A part that was written is skipped as a torn record when read.
        return false;
    }
    return true;
}

bool HistorySpool::clear(QString &error) const
{
    QFile file(filePath);
    if (!file.exists() || file.remove())
        return true;
    error = file.errorString();
    return false;
}

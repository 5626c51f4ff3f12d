/*
 * Condenses the rows of a history into one entry per scanner and prints the entries as readable
 * lines, CSV or JSON Lines. read() has to come first: it adds the rows to a sorted map, which
 * text() then walks without changing it. The numbers count exchanges, not rows, since one row can
 * stand for several. Result values index both the counters and the table EventResultNames, so the
 * order of that table has to match the enum.
 */
#include "tools/history/scannersummary.h"
#include "history/historyexport.h"
#include "history/historyrows.h"
#include "stores/eventrecord.h"
#include "stores/recordwriter.h"

#include <QStringList>

qint64 ScannerSummary::Scanner::failures() const
{
    qint64 sum = 0;
    for (int i = 0; i < EventResultCount; ++i)
        sum += isGoodResult(EventResult(i)) ? 0 : byResult[std::size_t(i)];
    return sum;
}

QString ScannerSummary::addressOf(const QString &peer)
{
    // The last colon separates the port, also in `[2001:db8::7]:50123`, where those of the address
    // lie before it; the brackets are removed afterwards. A peer without a colon is taken whole.
    const int colon = peer.lastIndexOf(QLatin1Char(':'));
    QString address = colon < 0 ? peer : peer.left(colon);
    if (address.startsWith(QLatin1Char('[')) && address.endsWith(QLatin1Char(']')))
        address = address.mid(1, address.size() - 2);
    return address;
}

bool ScannerSummary::read(HistoryRows &rows, QString &error)
{
    while (rows.next()) {
        const QString scannerId = rows.value(EventField::ScannerId).toString();
        const QString peer = scannerId.isEmpty() ? addressOf(rows.value(EventField::Peer).toString()) : QString();
        // A row with an ID has an empty peer in its key, so a scanner that changes its address
        // stays one entry. The bool is false for such rows, which sorts them before those without
        // an ID.
        Scanner &scanner = scanners[std::make_tuple(scannerId.isEmpty(), scannerId, peer)];
        const QString time = rows.value(EventField::Time).toString();
        // 0 marks an entry that operator[] has just created, since each row adds at least 1 below.
        // Without this start value, qMin() would keep the empty string as the first time.
        if (scanner.exchanges == 0) {
            scanner.scannerId = scannerId;
            scanner.peer = peer;
            scanner.firstSeen = time;
        }
        // Rows arrive in order, but a clock may have been set back.
        scanner.firstSeen = qMin(scanner.firstSeen, time);
        // Comparing text works because the stored times have a fixed width with the year first.
        scanner.lastSeen = qMax(scanner.lastSeen, time);
        EventResult result = EventResult::Answered;
        eventResultFromName(QLatin1String(rows.value(EventField::Result).toString().toLatin1()), result);
        // A row that holds 0 or no readable number still counts as one exchange.
        const qint64 exchanges = qMax<qint64>(1, rows.value(EventField::Exchanges).toLongLong());
        scanner.exchanges += exchanges;
        scanner.byResult[std::size_t(result)] += exchanges;
        // The last row to arrive decides, even if its time is not the latest.
        scanner.lastResult = result;
    }
    // The loop also ends when reading fails, so the error text has to tell that from the end of
    // the rows.
    error = rows.error();
    return error.isEmpty();
}

QByteArray ScannerSummary::text(Format format) const
{
    QByteArray out;
    // Without scanners CSV still gets its header, while the other formats give an empty text.
    if (format == Csv) {
        out += "scanner_id,peer,first_seen,last_seen,exchanges,failures";
        for (const EventResultName &entry : EventResultNames)
            out += QByteArray(",") + entry.name;
        out += ",last_result\r\n";
    }
    for (const Scanner &scanner : scanners) {
        const QString first = HistoryExport::isoTime(scanner.firstSeen);
        const QString last = HistoryExport::isoTime(scanner.lastSeen);
        const QByteArray lastResult(EventResultNames[int(scanner.lastResult)].name);
        if (format == Readable) {
            QStringList failed;
            for (int i = 0; i < EventResultCount; ++i) {
                if (!isGoodResult(EventResult(i)) && scanner.byResult[std::size_t(i)] > 0)
                    failed << QStringLiteral("%1 %2").arg(QLatin1String(EventResultNames[i].name))
                                  .arg(scanner.byResult[std::size_t(i)]);
            }
            // Quoted and escaped as in JSON: the ID is the scanner's text.
            QByteArray quoted;
            const QByteArray id = scanner.scannerId.toUtf8();
            RecordWriter::appendJsonString(quoted, id.constData(), id.size());
            const QString name = scanner.scannerId.isEmpty() ? QStringLiteral("(no ID) %1").arg(scanner.peer)
                                                             : QString::fromUtf8(quoted);
            QString line = QStringLiteral("%1  %2 to %3  %4 exchanges, %5 failed")
                               .arg(name, first, last)
                               .arg(scanner.exchanges)
                               .arg(scanner.failures());
            if (!failed.isEmpty())
                line += QStringLiteral(" (%1)").arg(failed.join(QLatin1String(", ")));
            line += QStringLiteral(", last %1\n").arg(QLatin1String(lastResult));
            out += line.toUtf8();
            continue;
        }
        const QByteArray id = scanner.scannerId.toUtf8();
        const QByteArray peer = scanner.peer.toUtf8();
        if (format == Csv) {
            RecordWriter::appendCsvCell(out, id.constData(), id.size(), true);
            out += ',';
            RecordWriter::appendCsvCell(out, peer.constData(), peer.size(), true);
            out += ',' + first.toUtf8() + ',' + last.toUtf8() + ',' + QByteArray::number(scanner.exchanges) + ','
                + QByteArray::number(scanner.failures());
            // Zeros are written too, so that the columns match the header.
            for (const qint64 count : scanner.byResult)
                out += ',' + QByteArray::number(count);
            out += ',' + lastResult + "\r\n";
            continue;
        }
        out += "{\"scanner_id\":";
        RecordWriter::appendJsonString(out, id.constData(), id.size());
        out += ",\"peer\":";
        RecordWriter::appendJsonString(out, peer.constData(), peer.size());
        out += ",\"first_seen\":\"" + first.toUtf8() + "\",\"last_seen\":\"" + last.toUtf8()
            + "\",\"exchanges\":" + QByteArray::number(scanner.exchanges)
            + ",\"failures\":" + QByteArray::number(scanner.failures()) + ",\"results\":{";
        // Unlike the readable line, the object includes good results; it leaves out those with a
        // count of 0. The flag drops the comma before the first, as in
        // `{"answered":5,"timeout":2}`.
        bool firstResult = true;
        for (int i = 0; i < EventResultCount; ++i) {
            if (scanner.byResult[std::size_t(i)] == 0)
                continue;
            out += (firstResult ? "\"" : ",\"") + QByteArray(EventResultNames[i].name) + "\":"
                + QByteArray::number(scanner.byResult[std::size_t(i)]);
            firstResult = false;
        }
        out += "},\"last_result\":\"" + lastResult + "\"}\n";
    }
    return out;
}

#include "protocol/eventformat.h"
#include "protocol/frame.h"
#include "protocol/outputcommanddescription.h"
#include "stores/eventrecord.h"
#include "stores/scannerevent.h"

#include <QLocale>
#include <QStringList>

namespace {

// What a terminal would act on or show as something else: C0 and C1
// controls, DEL, the bidirectional embeddings, overrides and isolates.
bool needsEscape(ushort ch)
{
    return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F) || (ch >= 0x202A && ch <= 0x202E)
        || (ch >= 0x2066 && ch <= 0x2069);
}

// \xNN or \uNNNN for those, and the backslash doubled, so that an escape
// written by the scanner never reads like one written here.
QString withoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (ch == '\\')
            out += QLatin1String("\\\\");
        else if (needsEscape(ch) && ch <= 0xFF)
            out += QStringLiteral("\\x") + QString::number(ch, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else if (needsEscape(ch))
            out += QStringLiteral("\\u") + QString::number(ch, 16).toUpper();
        else
            out += c;
    }
    return out;
}

} // namespace

// Time zones change their offset only on a quarter hour. Asking the system
// for every event costs a look at /etc/localtime each time, which was most
// of the printing's CPU in a burst.
int EventFormat::utcOffsetAt(const QDateTime &utc) const
{
    if (fixedOffset)
        return *fixedOffset;
    constexpr qint64 QuarterMs = 15 * 60 * 1000;
    const qint64 quarter = utc.toMSecsSinceEpoch() / QuarterMs;
    if (quarter != offsetQuarter || offsetQuarter < 0) {
        cachedOffset = utc.toLocalTime().offsetFromUtc();
        offsetQuarter = quarter;
    }
    return cachedOffset;
}

QString EventFormat::isoTime(const ScannerEvent &event) const
{
    if (!event.received.isValid())
        return QString();
    const QDateTime utc = event.received.toUTC();
    // Qt writes the offset only for a time with an explicit one.
    return utc.toOffsetFromUtc(utcOffsetAt(utc)).toString(Qt::ISODateWithMs);
}

QString EventFormat::answerInWords(const QByteArray &frame)
{
    QStringList records;
    QString error;
    if (frame.size() < Frame::Overhead
        || !describeOutputCommand(frame.mid(Frame::LengthKnownAt + 1, frame.size() - Frame::Overhead),
                                  records, error)) {
        return QString::fromLatin1(frame.toHex().toUpper());
    }
    if (records.isEmpty())
        return QStringLiteral("no outputs");
    // describeOutputCommand() aligns its columns with two blanks; a line needs one.
    for (QString &record : records)
        record = record.simplified();
    return records.join(QLatin1String(", "));
}

QString EventFormat::readableLine(const ScannerEvent &event) const
{
    QString time;
    if (event.received.isValid()) {
        const QDateTime utc = event.received.toUTC();
        const QDateTime shown = utc.toOffsetFromUtc(utcOffsetAt(utc));
        // ASCII digits whatever the system's locale writes.
        time = QLocale::c().toString(shown, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    }
    if (!isGoodResult(event.result) && event.result != EventResult::NotSent) {
        // Only the peer is sure to be known; a failure has nothing to answer.
        QString line = QStringLiteral("%1 %2 failed: %3 (%4)")
                           .arg(time, peerText(event), eventResultName(event.result), withoutControls(event.detail));
        if (event.exchanges != 1)
            line += QStringLiteral(", %1 exchanges").arg(event.exchanges);
        return line;
    }
    QString answer;
    if (event.answer.isEmpty())
        answer = QStringLiteral("no answer (the action has no output part)");
    else if (!event.answerSent)
        answer = QStringLiteral("answer not sent (connection lost): %1").arg(answerInWords(event.answer));
    else
        answer = answerInWords(event.answer);

    // One substitution for all: a '%' in a scanned value stays as it is.
    return QStringLiteral("%1 %2 %3 %4 [%5] \"%6\" -> %7")
        .arg(time, withoutControls(event.scannerId), withoutControls(event.uidType),
             withoutControls(event.uid), withoutControls(event.buttons.trimmed()),
             withoutControls(event.actionText), answer);
}

QByteArray EventFormat::jsonLine(const ScannerEvent &event) const
{
    return eventJson(event, isoTime(event));
}

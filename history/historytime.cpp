#include "history/historytime.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>

namespace {

// The local clock's offset from UTC at the moment `utcMs`, in milliseconds.
qint64 localOffsetMs(qint64 utcMs)
{
    return qint64(QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime).offsetFromUtc()) * 1000;
}

// Tells an optional group that took no part in the match, whose start is -1, from one that did;
// number() would give 0 for the missing one.
bool has(const QRegularExpressionMatch &match, int group)
{
    return match.capturedStart(group) >= 0;
}

int number(const QRegularExpressionMatch &match, int group)
{
    return match.capturedRef(group).toInt();
}

} // namespace

QDateTime localHistoryTime(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    // The wall clock's reading as if it were UTC; a moment whose local
    // reading it is lies within a day of it.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    constexpr qint64 DayMs = 24 * 3600 * 1000;
    // A day to either side gives the offsets before and after a clock change near the reading.
    // Each is a candidate, kept only if it is really in force at the moment it leads to. For 02:30
    // on an autumn morning in Central Europe both +2 h (00:30 UTC) and +1 h (01:30 UTC) hold, and
    // the minimum takes 00:30.
    const qint64 offsets[] = {localOffsetMs(wall - DayMs), localOffsetMs(wall), localOffsetMs(wall + DayMs)};
    qint64 found = std::numeric_limits<qint64>::max();
    for (const qint64 offset : offsets) {
        if (localOffsetMs(wall - offset) == offset)
            found = std::min(found, wall - offset);
    }
    if (found == std::numeric_limits<qint64>::max()) {
        // Skipped: the change lies between the readings under the offsets
        // before and after it; find its first moment under the later one.
        qint64 low = wall - std::max(offsets[0], offsets[2]);
        qint64 high = wall - std::min(offsets[0], offsets[2]);
        const qint64 before = localOffsetMs(low);
        // `low` keeps the old offset and `high` does not, until they are one millisecond apart.
        // For a skipped 02:30 in Central Europe they start at 00:30 and 01:30 UTC and close in on
        // 01:00 UTC.
        while (high - low > 1) {
            const qint64 middle = low + (high - low) / 2;
            (localOffsetMs(middle) == before ? low : high) = middle;
        }
        found = high;
    }
    return QDateTime::fromMSecsSinceEpoch(found, Qt::UTC);
}

QDateTime parseHistoryTime(const QString &text)
{
    // Groups 1-3 are the date, 4-7 the time down to the fraction, 8 the whole zone, 9-11 its sign,
    // hours and minutes.
    static const QRegularExpression iso(QStringLiteral(
        "^([0-9]{4})-([0-9]{2})-([0-9]{2})"
        "(?:[T ]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:[.,]([0-9]+))?)?"
        "(Z|([+-])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    const QRegularExpressionMatch match = iso.match(text);
    if (!match.hasMatch())
        return QDateTime();
    const QDate date(number(match, 1), number(match, 2), number(match, 3));
    // The pattern only counts digits; a date such as 2026-02-30 is turned away here.
    if (!date.isValid())
        return QDateTime();
    if (!has(match, 4))
        return localHistoryTime(date, QTime(0, 0));
    const int hour = number(match, 4);
    const int minute = number(match, 5);
    const int second = has(match, 6) ? number(match, 6) : 0;
    // Padding comes before cutting: "5" becomes 500 ms, and "0625" becomes 62 ms.
    const int ms = has(match, 7) ? match.captured(7).leftJustified(3, QLatin1Char('0')).left(3).toInt() : 0;
    if (hour > 23 || minute > 59 || second > 59)
        return QDateTime();
    const QTime time(hour, minute, second, ms);
    if (!has(match, 8))
        return localHistoryTime(date, time);
    int offsetSeconds = 0;
    if (match.captured(8) != QLatin1String("Z")) {
        const int offsetHours = number(match, 10);
        const int offsetMinutes = has(match, 11) ? number(match, 11) : 0;
        if (offsetHours > 23 || offsetMinutes > 59)
            return QDateTime();
        // The sign covers hours and minutes alike: -05:30 is -19800 seconds. Subtracting the
        // offset gives UTC, so 14:00+01:00 becomes 13:00.
        offsetSeconds = (offsetHours * 60 + offsetMinutes) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
}

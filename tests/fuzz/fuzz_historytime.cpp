// Any text as a --since/--until value or a time of the history view,
// through parseHistoryTime() in a zone with clock changes.
#include "fuzzcheck.h"
#include "history/historytime.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <ctime>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Central European time: the input may fall into a skipped or repeated hour.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    const QDateTime time = parseHistoryTime(text);
    if (!time.isValid())
        return 0;
    // Only the whole extended form is read: ASCII, 10 to 35 characters
    // before a fraction's extra digits.
    FUZZ_CHECK(text.size() >= 10);
    for (const QChar c : text)
        FUZZ_CHECK(c.unicode() < 0x80);
    FUZZ_CHECK(text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-'));
    // The moment read back in UTC is the same moment, and its local
    // reading names the same day within one day.
    const QString utc = time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    FUZZ_CHECK(parseHistoryTime(utc) == time);
    FUZZ_CHECK(qAbs(time.toUTC().date().daysTo(QDate::fromString(text.left(10), Qt::ISODate))) <= 1);
    // A local time means a moment whose local reading is at most the skip
    // of a clock change later.
    if (text.size() <= 29 && !text.endsWith(QLatin1Char('Z')) && text.indexOf(QLatin1Char('+'), 10) < 0
        && text.indexOf(QLatin1Char('-'), 10) < 0 && text.size() > 10) {
        const QDateTime wall = QDateTime::fromString(text.left(16).replace(10, 1, QLatin1Char('T')), Qt::ISODate);
        const qint64 shift = QDateTime(wall.date(), wall.time(), Qt::UTC)
                                 .msecsTo(QDateTime(time.toLocalTime().date(), time.toLocalTime().time(), Qt::UTC));
        FUZZ_CHECK(shift >= 0 && shift <= 3600 * 1000 + 60 * 1000);
    }
    return 0;
}

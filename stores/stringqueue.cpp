#include "stores/stringqueue.h"

#include <QCalendar>
#include <QDateTime>
#include <QLocale>
#include <QMutexLocker>

namespace {

// Qt 5 fills its calendar registry on first use without a lock: threads that
// format their first date at the same moment get an empty text or crash. One
// calendar, built once under the guard of a function-local static, serves
// every timestamp.
const QCalendar &gregorianCalendar()
{
    static const QCalendar calendar(QCalendar::System::Gregorian);
    return calendar;
}

} // namespace

QString currentTimestamp()
{
    // QDateTime::toString() formats with the system locale, which writes
    // native digits under e.g. Arabic or Persian settings; log lines keep
    // ASCII digits everywhere.
    return QLocale::c().toString(QDateTime::currentDateTime(),
                                 QStringLiteral("yyyy.MM.dd-HH:mm:ss.zzz"), gregorianCalendar());
}

StringQueue::StringQueue()
    : mutex(QMutex::NonRecursive)
{
}

int StringQueue::count() const
{
    QMutexLocker locker(&mutex);
    return lines.count();
}

void StringQueue::append(const QString &line)
{
    QMutexLocker locker(&mutex);
    lines.append(line);
}

QString StringQueue::takeFirst()
{
    QString line;
    QMutexLocker locker(&mutex);
    if (!lines.isEmpty())
        line = lines.takeFirst();
    return line;
}

int StringQueue::clear()
{
    QMutexLocker locker(&mutex);
    const int count = lines.count();
    lines.clear();
    return count;
}

void StringQueue::writeLog(const QString &message)
{
    // Two separate substitutions: a "%1" inside the message must survive as
    // it is, and the line is formatted before the lock is taken.
    const QString line = QStringLiteral("%1 :: %2").arg(currentTimestamp()).arg(message);
    append(line);
}

#ifndef QUEUELINES_H
#define QUEUELINES_H

#include "stringqueue.h"

#include <QLatin1String>
#include <QStringList>

// Takes every line the queue holds, oldest first, the way the window drains it.
inline QStringList drainLines(StringQueue &queue)
{
    QStringList lines;
    for (QString line = queue.takeFirst(); !line.isEmpty(); line = queue.takeFirst())
        lines.append(line);
    return lines;
}

// Takes every log line the queue holds and keeps the messages, without
// their "<timestamp> :: " prefix.
inline QStringList drainMessages(StringQueue &queue)
{
    QStringList messages = drainLines(queue);
    for (QString &line : messages)
        line = line.mid(line.indexOf(QLatin1String(" :: ")) + 4);
    return messages;
}

#endif // QUEUELINES_H

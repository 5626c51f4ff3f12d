#ifndef QUEUELINES_H
#define QUEUELINES_H

#include "stores/eventqueue.h"
#include "stores/stringqueue.h"

#include <QByteArray>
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

// The five fields of an event in column order.
inline QStringList eventFields(const ScannerEvent &event)
{
    return { event.scannerId, event.uidType, event.uid, event.buttons, event.actionText };
}

// The fields joined with '_' as in the old event lines: readable in a
// comparison as long as no field holds a '_'.
inline QString eventLine(const ScannerEvent &event)
{
    return eventFields(event).join(QLatin1Char('_'));
}

// How QCOMPARE shows an event: its fields quoted, so blanks at the ends show.
inline char *toString(const ScannerEvent &event)
{
    const QString text = QLatin1Char('"') + eventFields(event).join(QLatin1String("\", \""))
        + QLatin1Char('"');
    return qstrdup(text.toUtf8().constData());
}

// Takes every event the queue holds, oldest first, as its fields.
inline QList<QStringList> drainEventFields(EventQueue &queue)
{
    QList<QStringList> events;
    ScannerEvent event;
    while (queue.takeFirst(event))
        events.append(eventFields(event));
    return events;
}

// Takes every event the queue holds, oldest first, as '_' joined text.
inline QStringList drainEventLines(EventQueue &queue)
{
    QStringList lines;
    ScannerEvent event;
    while (queue.takeFirst(event))
        lines.append(eventLine(event));
    return lines;
}

#endif // QUEUELINES_H

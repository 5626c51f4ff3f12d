#ifndef SINKLINES_H
#define SINKLINES_H

#include "runtime/messagesink.h"

#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QStringList>

// The lines that a message sink passes on while this lives, from any thread.
class SinkLines
{
public:
    explicit SinkLines(MessageSink *sink)
    {
        QObject::connect(
            sink, &MessageSink::message, &receiver,
            [this](MessageSink::Level, const QString &text) {
                QMutexLocker locker(&mutex);
                caught.append(text);
            },
            Qt::DirectConnection);
    }

    QStringList lines() const
    {
        QMutexLocker locker(&mutex);
        return caught;
    }

    // How many lines start with `start`.
    int count(const QString &start) const
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

private:
    Q_DISABLE_COPY(SinkLines)

    mutable QMutex mutex;
    QStringList caught;
    // Last, so that it is gone, and with it the connection, before the rest.
    QObject receiver;
};

#endif // SINKLINES_H

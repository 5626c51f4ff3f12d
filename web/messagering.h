#ifndef MESSAGERING_H
#define MESSAGERING_H

#include "runtime/messagesink.h"

#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <QVector>

// The program's last lines about itself, as its message sink posted them,
// for the web interface's status: the newest Capacity, in memory only.
class MessageRing
{
public:
    static constexpr int Capacity = 50;

    void append(MessageSink::Level level, const QString &text,
                const QDateTime &time = QDateTime::currentDateTimeUtc());
    // Oldest first: [{"time", "level", "text"}].
    QJsonArray json() const;

private:
    struct Message
    {
        QDateTime time;
        MessageSink::Level level;
        QString text;
    };

    QVector<Message> messages; // a ring once full; `next` is the oldest then
    int next = 0;
};

#endif // MESSAGERING_H

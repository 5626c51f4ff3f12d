#include "web/messagering.h"

#include <QJsonObject>

namespace {

const char *levelName(MessageSink::Level level)
{
    switch (level) {
    case MessageSink::Info:
        return "info";
    case MessageSink::Warning:
        return "warning";
    case MessageSink::Error:
        return "error";
    }
    return "";
}

} // namespace

void MessageRing::append(MessageSink::Level level, const QString &text, const QDateTime &time)
{
    const Message message{time, level, text};
    if (messages.size() < Capacity) {
        messages.append(message);
        return;
    }
    messages[next] = message;
    next = (next + 1) % Capacity;
}

QJsonArray MessageRing::json() const
{
    QJsonArray list;
    for (int i = 0; i < messages.size(); ++i) {
        const Message &message = messages.at((next + i) % messages.size());
        list.append(QJsonObject{{QStringLiteral("time"), message.time.toUTC().toString(Qt::ISODateWithMs)},
                                {QStringLiteral("level"), QLatin1String(levelName(message.level))},
                                {QStringLiteral("text"), message.text}});
    }
    return list;
}

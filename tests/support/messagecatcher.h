#ifndef MESSAGECATCHER_H
#define MESSAGECATCHER_H

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message of the process, from any thread, while it is
// installed, and passes it on to the handler it replaced (QtTest's).
class MessageCatcher
{
public:
    MessageCatcher();
    ~MessageCatcher();

    QStringList takeMessages();

private:
    Q_DISABLE_COPY(MessageCatcher)

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text);

    static MessageCatcher *installed;
    QtMessageHandler previous;
    QMutex mutex;
    QStringList messages;
};

#endif // MESSAGECATCHER_H

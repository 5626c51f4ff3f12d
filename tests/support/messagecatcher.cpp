/*
 * Puts itself in place of Qt's message handler from construction to destruction, storing each text
 * under a mutex. Only one may exist at a time, since the handler finds it through a static
 * pointer.
 */
#include "support/messagecatcher.h"

#include <QMutexLocker>

// A message handler is a plain function, so it finds its catcher here.
MessageCatcher *MessageCatcher::installed = nullptr;

MessageCatcher::MessageCatcher()
{
    Q_ASSERT(!installed);
    installed = this;
    previous = qInstallMessageHandler(&MessageCatcher::handle);
}

MessageCatcher::~MessageCatcher()
{
    qInstallMessageHandler(previous);
    installed = nullptr;
}

QStringList MessageCatcher::takeMessages()
{
    QMutexLocker locker(&mutex);
    QStringList taken;
    taken.swap(messages);
    return taken;
}

void MessageCatcher::handle(QtMsgType type, const QMessageLogContext &context,
                            const QString &text)
{
    MessageCatcher *catcher = installed;
    {
        QMutexLocker locker(&catcher->mutex);
        catcher->messages.append(text);
    }
    // Called after the lock is released, so a previous handler that logs itself cannot deadlock
    // here.
    if (catcher->previous)
        catcher->previous(type, context, text);
}

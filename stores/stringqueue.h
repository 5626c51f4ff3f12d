#ifndef STRINGQUEUE_H
#define STRINGQUEUE_H

#include <QMutex>
#include <QString>
#include <QStringList>

// The local time as "yyyy.MM.dd-HH:mm:ss.zzz", always 23 characters.
QString currentTimestamp();

// A FIFO of lines shared between threads. No empty line is ever queued, so
// consumers drain with takeFirst() until it returns an empty string.
class StringQueue
{
public:
    StringQueue();

    int count() const;
    void append(const QString &line);
    QString takeFirst(); // empty when the queue is empty
    int clear();         // drops every line; returns how many there were

    // Appends "<timestamp> :: <message>"; the message is taken verbatim.
    void writeLog(const QString &message);

private:
    Q_DISABLE_COPY(StringQueue)

    QStringList lines;
    mutable QMutex mutex;
};

#endif // STRINGQUEUE_H

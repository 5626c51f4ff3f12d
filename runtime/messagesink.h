#ifndef MESSAGESINK_H
#define MESSAGESINK_H

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>

#include <cstdio>

// The one path for the lines a program writes about itself: its state, a
// reload, a failure, a drop. Each line goes to the stream (stderr) as it
// comes and to every face through message(). A line that repeats within a
// second of its last written copy is held back; the next copy written says
// how many were not. Lines may come from any thread.
class MessageSink : public QObject
{
    Q_OBJECT

public:
    enum Level { Info, Warning, Error };
    Q_ENUM(Level)

    // Repeats of one line within this time are counted, not written.
    static constexpr int RepeatIntervalMs = 1000;

    // `stream` null: the lines reach message() only.
    explicit MessageSink(std::FILE *stream = stderr, QObject *parent = nullptr);

    // `text` is written as given: callers make outside text printable.
    void post(Level level, const QString &text);
    void info(const QString &text) { post(Info, text); }
    void warning(const QString &text) { post(Warning, text); }
    void error(const QString &text) { post(Error, text); }

signals:
    // Emitted in the thread that posted; connect with a queued connection
    // from another thread's objects (the default does so).
    void message(MessageSink::Level level, const QString &text);

private:
    struct Repeat
    {
        QElapsedTimer lastWritten;
        int heldBack = 0;
    };

    std::FILE *const stream;
    QMutex mutex;
    QHash<QString, Repeat> repeats; // guarded by mutex
};

// Where a library writes its lines: the sink it was given, else stderr.
void postMessage(MessageSink *sink, MessageSink::Level level, const QString &text);

#endif // MESSAGESINK_H

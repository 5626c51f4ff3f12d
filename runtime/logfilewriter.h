#ifndef LOGFILEWRITER_H
#define LOGFILEWRITER_H

#include <QFile>
#include <QString>

class MessageSink;
class StringQueue;

// Appends the lines of a log queue to the log file. The file is open only
// while flush() runs, so that no handle stays open between ticks.
class LogFileWriter
{
public:
    LogFileWriter() = default;
    explicit LogFileWriter(const QString &path);

    void setFileName(const QString &path) { file.setFileName(path); }
    QString fileName() const { return file.fileName(); }
    bool isOpen() const { return file.isOpen(); }
    // Where its lines go (not owned); without one, stderr.
    void setMessageSink(MessageSink *messageSink) { sink = messageSink; }

    // Moves every queued line into the file, each followed by "\n" in the
    // local 8-bit encoding. When the file cannot be opened the lines are
    // dropped, and the sink says so once.
    void flush(StringQueue &queue);

private:
    Q_DISABLE_COPY(LogFileWriter)

    QFile file;
    MessageSink *sink = nullptr;
    bool failureReported = false;
};

#endif // LOGFILEWRITER_H

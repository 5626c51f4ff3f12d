#ifndef LOGFILEWRITER_H
#define LOGFILEWRITER_H

#include <QFile>
#include <QString>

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

    // Moves every queued line into the file, each followed by "\n" in the
    // local 8-bit encoding. When the file cannot be opened the lines are
    // dropped, and stderr says so once.
    void flush(StringQueue &queue);

private:
    Q_DISABLE_COPY(LogFileWriter)

    QFile file;
    bool failureReported = false;
};

#endif // LOGFILEWRITER_H

#include "runtime/logfilewriter.h"
#include "runtime/messagesink.h"
#include "stores/stringqueue.h"

#include <QDir>

LogFileWriter::LogFileWriter(const QString &path)
    : file(path)
{
}

void LogFileWriter::flush(StringQueue &queue)
{
    if (queue.count() == 0)
        return;
    if (!file.open(QIODevice::Append)) {
        // Lines kept for a file that may never open would fill the memory of
        // a server that runs for weeks; the user is told once.
        queue.clear();
        if (!failureReported) {
            failureReported = true;
            postMessage(sink, MessageSink::Warning,
                        QStringLiteral("Cannot open the log file %1: %2; log lines are dropped")
                            .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        }
        return;
    }
    QString line = queue.takeFirst();
    while (!line.isEmpty()) {
        line += QLatin1Char('\n');
        file.write(line.toLocal8Bit());
        line = queue.takeFirst();
    }
    file.close();
}

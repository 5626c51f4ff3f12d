#ifndef STREAMLINES_H
#define STREAMLINES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

// A stream of the test's own (a temporary file) for what a MessageSink
// writes, and the lines written to it so far.
class StreamLines
{
public:
    StreamLines()
        : file(std::tmpfile(), std::fclose)
    { }

    std::FILE *stream() const { return file.get(); }

    QStringList lines() const
    {
        std::FILE *stream = file.get();
        if (!stream)
            return QStringList();
        std::fflush(stream);
        const long end = std::ftell(stream);
        std::rewind(stream);
        QByteArray bytes(int(end), '\0');
        const size_t got = std::fread(bytes.data(), 1, size_t(end), stream);
        bytes.truncate(int(got));
        std::fseek(stream, 0, SEEK_END);
        return QString::fromLocal8Bit(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file;
};

#endif // STREAMLINES_H

/*
 * Joins a batch of events into one buffer, writes and flushes it in one go, and reports only the
 * first failure.
 */
#include "service/eventprinter.h"
#include "stores/scannerevent.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>

EventPrinter::EventPrinter(Style style, std::FILE *stream)
    : style(style),
      stream(stream)
{
}

bool EventPrinter::print(const QVector<ScannerEvent> &events)
{
    QByteArray lines;
    for (const ScannerEvent &event : events) {
        lines += style == Json ? format.jsonLine(event) : format.readableLine(event).toLocal8Bit();
        lines += '\n';
    }
    // A full buffered write can still fail at the flush, so both must succeed. An empty batch
    // writes 0 of 0 bytes and only flushes.
    const bool written = std::fwrite(lines.constData(), 1, size_t(lines.size()), stream)
            == size_t(lines.size())
        && std::fflush(stream) == 0;
    if (!written && !failureReported) {
        failureReported = true;
        std::fprintf(stderr, "Cannot write events to standard output: %s; serving goes on\n",
                     std::strerror(errno));
        std::fflush(stderr);
    }
    // The stream's error mark would otherwise outlast this batch.
    if (!written)
        std::clearerr(stream);
    return written;
}

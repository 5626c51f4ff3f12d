#ifndef EVENTPRINTER_H
#define EVENTPRINTER_H

#include "protocol/eventformat.h"

#include <QVector>

#include <cstdio>

struct ScannerEvent;

// Writes one line per handled event to a stream, readable or JSON, the
// events of one drain flushed together so that a pipe or the journal sees
// them when they happen.
// Runs on the main thread only: a slow reader of the stream holds up the
// printing, never a scanner's answer.
class EventPrinter
{
public:
    enum Style { Readable, Json };

    EventPrinter(Style style, std::FILE *stream);

    // False when the lines could not be written (the reader has gone); the
    // first failure is told on stderr, later ones silently.
    bool print(const QVector<ScannerEvent> &events);

private:
    const Style style;
    std::FILE *const stream; // not owned
    const EventFormat format;
    bool failureReported = false;
};

#endif // EVENTPRINTER_H

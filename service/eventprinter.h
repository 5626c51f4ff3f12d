#ifndef EVENTPRINTER_H
#define EVENTPRINTER_H

#include "protocol/eventformat.h"

#include <cstdio>

struct ScannerEvent;

// Writes one line per handled event to a stream, readable or JSON, flushed
// at once so that a pipe or the journal sees each event when it happens.
// Runs on the main thread only: a slow reader of the stream holds up the
// printing, never a scanner's answer.
class EventPrinter
{
public:
    enum Style { Readable, Json };

    EventPrinter(Style style, std::FILE *stream);

    // False when the line could not be written (the reader has gone); the
    // first failure is told on stderr, later ones silently.
    bool print(const ScannerEvent &event);

private:
    const Style style;
    std::FILE *const stream; // not owned
    const EventFormat format;
    bool failureReported = false;
};

#endif // EVENTPRINTER_H

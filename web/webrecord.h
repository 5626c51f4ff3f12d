#ifndef WEBRECORD_H
#define WEBRECORD_H

#include <QByteArray>

class EventFormat;
struct ScannerEvent;

// An event as the web interface sends it: the --json record of the service,
// with "answer_text", the answer in words ("LED-Green permanent 1.0 s"),
// after the other members when the event has an answer, so that the pages
// show what the window shows without decoding frames themselves.
QByteArray webRecord(const EventFormat &format, const ScannerEvent &event);

#endif // WEBRECORD_H

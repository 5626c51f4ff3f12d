#ifndef EVENTFORMAT_H
#define EVENTFORMAT_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

struct ScannerEvent;

// Turns a handled event into one line of text for people or for programs.
// The JSON object is the event's record (stores/eventrecord.h), which every
// consumer of events outside the window shares.
// One instance serves one thread: it keeps the local offset it looked up last.
class EventFormat
{
public:
    // Times are shown in the system's local time.
    EventFormat() = default;
    // Times are shown at a fixed offset from UTC, whatever the system says.
    explicit EventFormat(int utcOffsetSeconds) : fixedOffset(utcOffsetSeconds) {}

    // "<local date and time with ms> <scanner ID> <UID type> <UID> [<buttons>]
    // "<action text>" -> <answer in words>", no line break. In the scanned
    // values, C0 and C1 controls are written as \xNN, bidirectional
    // controls as \uNNNN and a backslash as \\, so that one event stays one
    // line and a value can neither move the cursor nor pass for another.
    // A failed exchange is "<time> <peer> failed: <result> (<detail>)",
    // with ", <N> exchanges" for a summary of several.
    QString readableLine(const ScannerEvent &event) const;

    // eventJson() with the time in ISO 8601 at this format's offset: one
    // JSON object in UTF-8, no line break.
    QByteArray jsonLine(const ScannerEvent &event) const;

    // The output command inside an answer frame in words, such as
    // "LED-Green permanent 1.0 s, BUZZ blink 1 2.0 s"; the frame in hex when
    // it holds no output command.
    static QString answerInWords(const QByteArray &frame);

private:
    QString isoTime(const ScannerEvent &event) const;
    int utcOffsetAt(const QDateTime &utc) const;

    const std::optional<int> fixedOffset;
    mutable qint64 offsetQuarter = -1; // the quarter hour since the epoch that cachedOffset holds for
    mutable int cachedOffset = 0;
};

#endif // EVENTFORMAT_H

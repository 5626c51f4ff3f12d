#ifndef EVENTRESULT_H
#define EVENTRESULT_H

#include <QLatin1String>
#include <QtGlobal>

#include <iterator>

// How one exchange with a peer ended. Every exchange becomes an event, the
// failed ones too, so that whoever watches the server (the window, stdout,
// the history, a broker) sees why a scanner got no answer.
enum class EventResult : quint8 {
    Answered, // the answer went out
    NoOutput, // the action has no output, so no answer was sent
    NotSent,  // the answer could not be handed to the scanner
    BadFrame, // a wrong start byte, a length out of range or a CRC error
    Truncated, // the frame or its notification ended before its fields did
    Timeout,  // no whole frame within the receive budget
    BadEvent, // a whole frame, but not an event notification that decodes
    Refused,  // the peer is not in Listen.AllowFrom
    Limit,    // the connection limits had no room for the peer
};

struct EventResultName
{
    EventResult result;
    // In every record (JSON, the history, MQTT): part of the interface,
    // never renamed.
    const char *name;
};

inline constexpr EventResultName EventResultNames[] = {
    {EventResult::Answered, "answered"}, {EventResult::NoOutput, "no_output"},
    {EventResult::NotSent, "not_sent"},  {EventResult::BadFrame, "bad_frame"},
    {EventResult::Truncated, "truncated"}, {EventResult::Timeout, "timeout"},
    {EventResult::BadEvent, "bad_event"}, {EventResult::Refused, "refused"},
    {EventResult::Limit, "limit"},
};
inline constexpr int EventResultCount = int(std::size(EventResultNames));

constexpr bool eventResultNamesInOrder()
{
    for (int i = 0; i < EventResultCount; ++i) {
        if (int(EventResultNames[i].result) != i)
            return false;
    }
    return true;
}
static_assert(eventResultNamesInOrder(), "EventResultNames must hold each result at its index");

inline QLatin1String eventResultName(EventResult result)
{
    return QLatin1String(EventResultNames[int(result)].name);
}

// False for an unknown name; `result` is then untouched.
inline bool eventResultFromName(QLatin1String name, EventResult &result)
{
    for (const EventResultName &entry : EventResultNames) {
        if (name == QLatin1String(entry.name)) {
            result = entry.result;
            return true;
        }
    }
    return false;
}

// Whether the exchange went as the protocol wants: an answer, or an action
// that asks for none.
constexpr bool isGoodResult(EventResult result)
{
    return result == EventResult::Answered || result == EventResult::NoOutput;
}

#endif // EVENTRESULT_H

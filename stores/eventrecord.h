#ifndef EVENTRECORD_H
#define EVENTRECORD_H

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <iterator>

struct ScannerEvent;

// One field of the record of a handled event, the record that every
// consumer of events outside the window shares: the service's --json lines,
// the MQTT messages, the history's rows, its exports and its view.
struct EventField
{
    enum Id : quint8 {
        Time, Server, Peer, ScannerId, UidType, Uid, Buttons, Action, Answer, AnswerSent,
        Result, Detail, Exchanges
    };
    // A moment (UTC, with milliseconds), text, true and false, or a whole number.
    enum Kind : quint8 { Moment, Text, Flag, Count };

    Id id;
    // The member of the JSON object, the history's column and the CSV
    // header: part of the interface, never renamed.
    const char *name;
    const char *title; // the history view's column title, translated in the context "EventField"
    Kind kind;
    // False for what the history adds (the server that wrote the row):
    // an event's own JSON object leaves it out.
    bool ofEvent;
    // A JSON object leaves the field out at its usual value (empty text, a
    // count of 1): only failures and their summaries carry it.
    bool omittedWhenUsual = false;
};

// The record, in the order of every format: each field at the index of its id.
inline constexpr EventField EventFields[] = {
    {EventField::Time, "time", QT_TRANSLATE_NOOP("EventField", "Time"), EventField::Moment, true},
    {EventField::Server, "server", QT_TRANSLATE_NOOP("EventField", "Server"), EventField::Text, false},
    {EventField::Peer, "peer", QT_TRANSLATE_NOOP("EventField", "Peer"), EventField::Text, true},
    {EventField::ScannerId, "scanner_id", QT_TRANSLATE_NOOP("EventField", "Scanner-ID"), EventField::Text,
     true},
    {EventField::UidType, "uid_type", QT_TRANSLATE_NOOP("EventField", "UID-Type"), EventField::Text, true},
    {EventField::Uid, "uid", QT_TRANSLATE_NOOP("EventField", "UID"), EventField::Text, true},
    {EventField::Buttons, "buttons", QT_TRANSLATE_NOOP("EventField", "Buttons"), EventField::Text, true},
    {EventField::Action, "action", QT_TRANSLATE_NOOP("EventField", "Action"), EventField::Text, true},
    {EventField::Answer, "answer", QT_TRANSLATE_NOOP("EventField", "Answer"), EventField::Text, true},
    {EventField::AnswerSent, "answer_sent", QT_TRANSLATE_NOOP("EventField", "Sent"), EventField::Flag, true},
    {EventField::Result, "result", QT_TRANSLATE_NOOP("EventField", "Result"), EventField::Text, true},
    {EventField::Detail, "detail", QT_TRANSLATE_NOOP("EventField", "Detail"), EventField::Text, true, true},
    {EventField::Exchanges, "exchanges", QT_TRANSLATE_NOOP("EventField", "Exchanges"), EventField::Count, true,
     true},
};
inline constexpr int EventFieldCount = int(std::size(EventFields));

constexpr bool eventFieldsInIdOrder()
{
    for (int i = 0; i < EventFieldCount; ++i) {
        if (EventFields[i].id != i)
            return false;
    }
    return true;
}
static_assert(eventFieldsInIdOrder(), "EventFields must hold each field at the index of its id");

// A field's value as the event holds it: a moment as a QDateTime, a flag as
// a bool, a count as an int, text as every record writes it (the peer as
// peerText(), the buttons without their trailing blank, the answer frame in
// upper-case hex, the result as eventResultName()). Null for a field that
// the event does not carry.
QVariant eventValue(const ScannerEvent &event, EventField::Id field);

// Whether a JSON object leaves `field` out for this value (see
// EventField::omittedWhenUsual).
bool isUsualValue(const EventField &field, const QVariant &value);

// The event's JSON object in UTF-8, no line break: the fields of the event
// in the record's order, `time` as the caller writes the moment (null when
// `time` is a null string), without the fields at their usual value.
QByteArray eventJson(const ScannerEvent &event, const QString &time);

#endif // EVENTRECORD_H

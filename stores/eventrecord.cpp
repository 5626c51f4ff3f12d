/*
 * Turns a handled event into the values and the JSON object that its consumers share. eventJson()
 * walks EventFields in order, gets each value from eventValue(), drops those that isUsualValue()
 * finds not worth writing, and hands the rest to a RecordWriter by the field's kind.
 */
#include "stores/eventrecord.h"
#include "stores/recordwriter.h"
#include "stores/scannerevent.h"

QVariant eventValue(const ScannerEvent &event, EventField::Id field)
{
    switch (field) {
    case EventField::Time:
        return event.received;
    case EventField::Server:
        // The event does not carry its server; who writes the row must supply it.
        return QVariant();
    case EventField::Peer:
        return peerText(event);
    case EventField::ScannerId:
        return event.scannerId;
    case EventField::UidType:
        return event.uidType;
    case EventField::Uid:
        return event.uid;
    case EventField::Buttons:
        return event.buttons.trimmed();
    case EventField::Action:
        return event.actionText;
    case EventField::Answer:
        return QString::fromLatin1(event.answer.toHex().toUpper());
    case EventField::AnswerSent:
        return event.answerSent;
    case EventField::Result:
        return QString(eventResultName(event.result));
    case EventField::Detail:
        return event.detail;
    case EventField::Exchanges:
        return event.exchanges;
    }
    return QVariant();
}

bool isUsualValue(const EventField &field, const QVariant &value)
{
    if (!field.omittedWhenUsual)
        return false;
    return field.kind == EventField::Count ? value.toLongLong() == 1 : value.toString().isEmpty();
}

QByteArray eventJson(const ScannerEvent &event, const QString &time)
{
    QByteArray out;
    // Two hex digits for each answer byte and 256 bytes for the rest: an answer of 20 bytes
    // reserves 296. A longer record still fits, as the array grows.
    out.reserve(256 + 2 * event.answer.size());
    RecordWriter json(RecordWriter::Json, out);
    for (const EventField &field : EventFields) {
        if (!field.ofEvent)
            continue;
        const QVariant value = eventValue(event, field.id);
        if (isUsualValue(field, value))
            continue;
        switch (field.kind) {
        case EventField::Moment:
            // The caller's text replaces the event's own moment. Only a null string gives null; an
            // empty one is written as empty text.
            if (time.isNull())
                json.null(field.id);
            else
                json.text(field.id, time);
            break;
        case EventField::Flag:
            json.flag(field.id, value.toBool());
            break;
        case EventField::Text:
            json.text(field.id, value.toString());
            break;
        case EventField::Count:
            json.count(field.id, value.toLongLong());
            break;
        }
    }
    json.end();
    return out;
}

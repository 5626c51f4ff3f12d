#include "stores/eventrecord.h"
#include "stores/recordwriter.h"
#include "stores/scannerevent.h"

QVariant eventValue(const ScannerEvent &event, EventField::Id field)
{
    switch (field) {
    case EventField::Time:
        return event.received;
    case EventField::Server:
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
    }
    return QVariant();
}

QByteArray eventJson(const ScannerEvent &event, const QString &time)
{
    QByteArray out;
    out.reserve(256 + 2 * event.answer.size());
    RecordWriter json(RecordWriter::Json, out);
    for (const EventField &field : EventFields) {
        if (!field.ofEvent)
            continue;
        switch (field.kind) {
        case EventField::Moment:
            if (time.isNull())
                json.null(field.id);
            else
                json.text(field.id, time);
            break;
        case EventField::Flag:
            json.flag(field.id, eventValue(event, field.id).toBool());
            break;
        case EventField::Text:
            json.text(field.id, eventValue(event, field.id).toString());
            break;
        }
    }
    json.end();
    return out;
}

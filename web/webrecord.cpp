/*
 * Extends an event's JSON line with its answer in words by splicing text in before the closing
 * brace, without parsing the line again.
 */
#include "web/webrecord.h"
#include "protocol/eventformat.h"
#include "stores/scannerevent.h"

#include <QJsonArray>
#include <QJsonDocument>

QByteArray webRecord(const EventFormat &format, const ScannerEvent &event)
{
    QByteArray record = format.jsonLine(event);
    // A line without a closing brace has no place for the member and is returned unchanged.
    if (event.answer.isEmpty() || !record.endsWith('}'))
        return record;
    // ["text"] gives the string with JSON's escapes; the brackets go.
    const QByteArray text =
        QJsonDocument(QJsonArray{EventFormat::answerInWords(event.answer)}).toJson(QJsonDocument::Compact);
    record.chop(1);
    return record + ",\"answer_text\":" + text.mid(1, text.size() - 2) + '}';
}

#ifndef TAGENTRYTEXT_H
#define TAGENTRYTEXT_H

#include "protocol/outaction.h"
#include "protocol/uidtext.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// What the tag editor shows of an entry, from the same parser and encoder
// that answer the scanners.

// A UID as typed for a tag of `type`, as its entry stores it: "UNKNOWN"
// as it is, any other text as the scan of that tag shows it.
QString entryUid(UidType type, const QString &typed);
// Why an entry with that UID never answers a scan; empty when it can.
QString entryUidProblem(UidType type, const QString &typed);

// The output words of the action grammar in the order people pick them
// ("LED-Green" … "LOCK"), and the state words with what they mean ("0",
// "permanent"; "1", "blink 1" …).
struct OutputWord
{
    const char *word;
    qint32 kind;
    qint32 number;
};
struct StateWord
{
    const char *word;
    const char *shown;
    qint32 code;
};
const QVector<OutputWord> &outputWords();
const QVector<StateWord> &stateWords();

// The durations one output record carries: 1 to 255 units of 100 ms.
constexpr quint32 MinDuration = 1;
constexpr quint32 MaxDuration = 255;

// Why an action as someone wrote it is not what the scanner will do (a
// word the parser does not know and reads as its default, a duration out of
// range, a line break); empty when it is. An action without '_' is none of
// these: it answers with nothing, on purpose.
QString actionProblem(const QString &action);

// The whole output command frame that a scanner gets for `action`, empty
// when the action has no '_' and so no answer.
QByteArray answerFrame(const QString &action);

// The text part of an action, as the tag list shows it ("Ok" of
// "Ok_LED-Green,0,10"; a whole action without '_').
QString actionText(const QString &action);

// "LED-Green permanent 1.0 s, BUZZ blink 1 0.5 s"; "no answer" for an
// action without outputs.
QString outputsInWords(const QString &action);

// outputsInWords() with no-break spaces inside each output, so that a
// wrapped line breaks only between outputs.
QString outputsInUnbrokenWords(const QString &action);

// The lines that entry `number` has in the INI file, as QSettings writes
// them ("3\UID=…", "3\Action=…").
QString iniEntryLines(int number, const QString &uid, const QString &action);

#endif // TAGENTRYTEXT_H

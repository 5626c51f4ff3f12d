#ifndef TAGENTRYTEXT_H
#define TAGENTRYTEXT_H

#include <QByteArray>
#include <QString>

// What the tag editor shows of an entry, from the same parser and encoder
// that answer the scanners.

// A UID as typed: blanks dropped, and one that is hex digits only (an EPC)
// in upper case, as the scanner's UID is shown and looked up. Any other
// text (a barcode, "UNKNOWN") stays as typed, only trimmed.
QString normalisedUid(const QString &typed);

// The whole output command frame that a scanner gets for `action`, empty
// when the action has no '_' and so no answer.
QByteArray answerFrame(const QString &action);

// "LED-Green permanent 1.0 s, BUZZ blink 1 0.5 s"; "no answer" for an
// action without outputs.
QString outputsInWords(const QString &action);

// The lines that entry `number` has in the INI file, as QSettings writes
// them ("3\UID=…", "3\Action=…").
QString iniEntryLines(int number, const QString &uid, const QString &action);

#endif // TAGENTRYTEXT_H

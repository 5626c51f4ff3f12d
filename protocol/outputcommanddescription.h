#ifndef OUTPUTCOMMANDDESCRIPTION_H
#define OUTPUTCOMMANDDESCRIPTION_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The words of an action string, read back from the wire codes of an output
// command. Codes without a word are shown as "0x" and two hex digits.
QString outputKindName(quint8 selector);      // 0x21 -> "LED-Green", 0x41 -> "BUZZ"
QString outputStateName(quint8 state);        // 0x01 -> "permanent", 0x0F -> "blink 1"
QString outputDurationText(quint16 duration); // units of 100 ms: 10 -> "1.0 s"

// One line per record of an output command payload (command 0x72), such as
// "LED-Green  permanent  1.0 s". Returns false, with the reason in `error`,
// when the payload is no output command or its record count does not match
// its length.
bool describeOutputCommand(const QByteArray &payload, QStringList &lines, QString &error);

#endif // OUTPUTCOMMANDDESCRIPTION_H

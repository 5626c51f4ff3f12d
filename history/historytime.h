#ifndef HISTORYTIME_H
#define HISTORYTIME_H

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Times as the history tool's options and the history view take them: whole
// ISO 8601 in the extended form, nothing before or after it:
//   2026-03-07                       local midnight (the day's first moment)
//   2026-03-07T14:00                 T or one space; local time
//   2026-03-07T14:00:05.250          seconds and a fraction (. or ,) optional
//   2026-03-07T14:00Z, ...+01:00     UTC or an offset (+hh, +hhmm, +hh:mm)
// Hours 00-23, no leap second; digits are ASCII; a fraction past the
// millisecond is cut. Invalid when the text is anything else.
QDateTime parseHistoryTime(const QString &text);

// A local time as a moment. A time that the clock skips when it goes
// forward means the moment of the change (02:30 on the spring morning in
// Central Europe is 03:00 summer time); a time that it shows twice when it
// goes back means the first of the two.
QDateTime localHistoryTime(const QDate &date, const QTime &time);

#endif // HISTORYTIME_H

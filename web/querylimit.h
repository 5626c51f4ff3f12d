#ifndef QUERYLIMIT_H
#define QUERYLIMIT_H

#include <QString>

// A count from a query string ("limit=50"): a null text gives `fallback`;
// otherwise only decimal digits, from 1 to `high`, are taken. False for
// anything else (a sign, blanks, "1e3", "0", a number above `high`).
bool queryLimit(const QString &text, int fallback, int high, int &limit);

#endif // QUERYLIMIT_H

#include "web/querylimit.h"

bool queryLimit(const QString &text, int fallback, int high, int &limit)
{
    if (text.isNull()) {
        limit = fallback;
        return true;
    }
    // Ten digits could overflow before the range check.
    if (text.isEmpty() || text.size() > 9)
        return false;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < 1 || value > high)
        return false;
    limit = value;
    return true;
}

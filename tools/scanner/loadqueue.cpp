/*
 * Hands out requests to concurrent callers through one atomic counter, going round the list until
 * the total is reached.
 */
#include "tools/scanner/loadqueue.h"

LoadQueue::LoadQueue(const QVector<QByteArray> &requests, int count)
    : requests(requests),
      total(requests.isEmpty() ? 0 : count)
{
}

bool LoadQueue::take(QByteArray &request)
{
    // fetch_add() gives each caller its own index; with three requests, index 4 gets the one at 1.
    const int index = next.fetch_add(1);
    if (index >= total)
        return false;
    request = requests.at(index % requests.size());
    return true;
}

#include "tools/scanner/loadworker.h"
#include "tools/scanner/loadqueue.h"

LoadWorker::LoadWorker(LoadQueue *queue, const ScannerExchange &exchange)
    : queue(queue),
      exchange(exchange)
{
}

LoadWorker::~LoadWorker()
{
    // Every exchange ends within its time-out, so the wait is bounded.
    wait();
}

void LoadWorker::run()
{
    queue->waitOpen();
    QByteArray request;
    while (queue->take(request)) {
        results.add(exchange.exchange(request));
        queue->markDone();
    }
    queue->workerFinished();
}

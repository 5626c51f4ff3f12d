#include "loadrunner.h"
#include "loadqueue.h"
#include "loadworker.h"

#include <QElapsedTimer>

#include <memory>
#include <vector>

namespace {
constexpr int ProgressIntervalMs = 200;
// A worker runs one blocking socket at a time; a small stack lets a burst
// of a thousand of them start without reserving gigabytes.
constexpr uint WorkerStackSize = 512 * 1024;
}

LoadRunner::LoadRunner(const ScannerExchange &exchange, int concurrency)
    : exchange(exchange),
      concurrency(concurrency)
{
}

LoadSummary LoadRunner::run(const QVector<QByteArray> &requests, int count,
                            const Progress &progress) const
{
    LoadQueue queue(requests, count);
    std::vector<std::unique_ptr<LoadWorker>> workers;
    const int slotCount = qBound(0, concurrency, queue.count());
    for (int i = 0; i < slotCount; ++i) {
        auto worker = std::make_unique<LoadWorker>(&queue, exchange);
        worker->setStackSize(WorkerStackSize);
        worker->start();
        workers.push_back(std::move(worker));
    }

    QElapsedTimer wall;
    wall.start();
    // Release every worker, also one that could not start: the gate's extra
    // permits are never taken and do no harm.
    queue.open(slotCount);
    for (const auto &worker : workers) {
        while (!worker->wait(ProgressIntervalMs)) {
            if (progress)
                progress(queue.doneCount(), queue.count());
        }
    }

    LoadSummary summary;
    queue.finishedWorkers(); // see LoadQueue::workerFinished()
    for (const auto &worker : workers)
        summary.merge(worker->summary());
    summary.setWallSeconds(double(wall.nsecsElapsed()) / 1e9);
    if (progress)
        progress(queue.doneCount(), queue.count());
    return summary;
}

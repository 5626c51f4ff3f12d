#include "tools/scanner/loadrunner.h"
#include "tools/scanner/loadqueue.h"
#include "tools/scanner/loadworker.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <vector>

namespace {
constexpr int ProgressIntervalMs = 200;
// A worker runs one blocking socket at a time; a small stack lets a burst
// of a thousand of them start without reserving gigabytes.
constexpr uint WorkerStackSize = 512 * 1024;
constexpr int WarmUpTimeoutMs = 1000;

// Qt 5 registers a type on a socket's first connect without guarding against
// another thread doing the same, and warns when the first connections of a
// burst leave together. One connection made here first, to a listener of our
// own so that the server under load never sees it, registers it once.
void connectOnceBeforeWorkers()
{
    QTcpServer own;
    if (!own.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), own.serverPort());
    socket.waitForConnected(WarmUpTimeoutMs);
}
}

LoadRunner::LoadRunner(const ScannerExchange &exchange, int concurrency)
    : exchange(exchange),
      concurrency(concurrency)
{
}

LoadSummary LoadRunner::run(const QVector<QByteArray> &requests, int count,
                            const Progress &progress) const
{
    connectOnceBeforeWorkers();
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

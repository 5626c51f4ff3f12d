#ifndef LOADQUEUE_H
#define LOADQUEUE_H

#include <QByteArray>
#include <QSemaphore>
#include <QVector>

#include <atomic>

// The events of one load run, shared by its workers. The workers wait at the
// gate until every one of them has started, so that the first connections
// leave as one burst; then each takes the next event until all are taken.
class LoadQueue
{
public:
    // `count` events, the requests used in turn.
    LoadQueue(const QVector<QByteArray> &requests, int count);

    void open(int workers) { gate.release(workers); }
    void waitOpen() { gate.acquire(); }

    bool take(QByteArray &request); // false when every event is taken
    void markDone() { done.fetch_add(1); }
    int doneCount() const { return done.load(); }
    int count() const { return total; }

    // Called by a worker as its last touch of shared data. Reading the count
    // after joining the workers orders their writes before the reader's in a
    // way that ThreadSanitizer can see, which it cannot inside Qt's own
    // QThread::wait() of the distribution's uninstrumented build.
    void workerFinished() { finished.fetch_add(1, std::memory_order_release); }
    int finishedWorkers() const { return finished.load(std::memory_order_acquire); }

private:
    const QVector<QByteArray> requests;
    const int total;
    std::atomic<int> next{0};
    std::atomic<int> done{0};
    std::atomic<int> finished{0};
    QSemaphore gate;
};

#endif // LOADQUEUE_H

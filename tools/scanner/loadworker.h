#ifndef LOADWORKER_H
#define LOADWORKER_H

#include "tools/scanner/loadsummary.h"
#include "tools/scanner/scannerexchange.h"

#include <QThread>

class LoadQueue;

// One connection slot of a load run: takes events from the queue and runs
// them one after another with blocking sockets. Its summary is read by the
// owner after the thread has finished.
class LoadWorker : public QThread
{
    Q_OBJECT

public:
    LoadWorker(LoadQueue *queue, const ScannerExchange &exchange);
    ~LoadWorker() override;

    const LoadSummary &summary() const { return results; }

protected:
    void run() override;

private:
    LoadQueue *const queue; // not owned
    const ScannerExchange exchange;
    LoadSummary results;
};

#endif // LOADWORKER_H

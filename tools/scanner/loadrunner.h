#ifndef LOADRUNNER_H
#define LOADRUNNER_H

#include "tools/scanner/loadsummary.h"
#include "tools/scanner/scannerexchange.h"

#include <QByteArray>
#include <QVector>

#include <functional>

// Sends many events over parallel connections: one worker thread with its
// own blocking socket per connection slot.
class LoadRunner
{
public:
    LoadRunner(const ScannerExchange &exchange, int concurrency);

    // Called on the calling thread about every 200 ms with the number of
    // events finished so far.
    using Progress = std::function<void(int done, int total)>;

    // Sends `count` events, the requests used in turn, and returns when all
    // have ended. The wall time runs from the opening of the start gate.
    LoadSummary run(const QVector<QByteArray> &requests, int count,
                    const Progress &progress = Progress()) const;

private:
    const ScannerExchange exchange;
    const int concurrency;
};

#endif // LOADRUNNER_H

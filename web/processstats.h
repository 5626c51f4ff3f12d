#ifndef PROCESSSTATS_H
#define PROCESSSTATS_H

#include <QtGlobal>

// What the system says about this process (/proc on Linux), for the
// standard process_* metrics.
// A value that cannot be read is negative.
struct ProcessStats
{
    double cpuSeconds = -1;      // user and system time
    double residentBytes = -1;
    double startTime = -1;       // seconds since the Unix epoch
    int openDescriptors = -1;

    static ProcessStats current();
};

#endif // PROCESSSTATS_H

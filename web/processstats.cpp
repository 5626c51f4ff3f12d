#include "web/processstats.h"

#ifdef Q_OS_WIN

#include <windows.h>
#include <psapi.h>

namespace {

// A FILETIME in seconds (its unit is 100 ns).
double seconds(const FILETIME &time)
{
    return double((quint64(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
}

} // namespace

// Windows has no /proc: the same figures from the process's own counters,
// its open handles for the descriptors.
ProcessStats ProcessStats::current()
{
    ProcessStats stats;
    HANDLE self = GetCurrentProcess();
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(self, &created, &exited, &kernel, &user)) {
        stats.cpuSeconds = seconds(kernel) + seconds(user);
        // FILETIME counts from 1601; the Unix epoch is 11644473600 s later.
        stats.startTime = seconds(created) - 11644473600.0;
    }
    PROCESS_MEMORY_COUNTERS memory {};
    if (GetProcessMemoryInfo(self, &memory, sizeof memory))
        stats.residentBytes = double(memory.WorkingSetSize);
    DWORD handles = 0;
    if (GetProcessHandleCount(self, &handles))
        stats.openDescriptors = int(handles);
    return stats;
}

#else

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

QByteArray fileText(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // /proc files report no size: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Seconds since the epoch at which the machine booted, from /proc/stat.
double bootTime()
{
    for (const QByteArray &line : fileText("/proc/stat").split('\n')) {
        if (line.startsWith("btime "))
            return line.mid(6).trimmed().toDouble();
    }
    return -1;
}

} // namespace

ProcessStats ProcessStats::current()
{
    ProcessStats stats;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    // The command name in parentheses may hold blanks and parentheses: the
    // fields that count follow the last ')'.
    const QByteArray stat = fileText("/proc/self/stat");
    const int close = stat.lastIndexOf(')');
    if (close > 0 && ticks > 0) {
        // After ')': state is field 3; utime 14, stime 15, starttime 22.
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 19) {
            stats.cpuSeconds = (fields.at(11).toDouble() + fields.at(12).toDouble()) / ticks;
            const double boot = bootTime();
            if (boot > 0)
                stats.startTime = boot + fields.at(19).toDouble() / ticks;
        }
    }
    const QList<QByteArray> statm = fileText("/proc/self/statm").split(' ');
    if (statm.size() > 1)
        stats.residentBytes = statm.at(1).toDouble() * double(sysconf(_SC_PAGESIZE));
    const QDir fds(QStringLiteral("/proc/self/fd"));
    if (fds.exists())
        stats.openDescriptors = int(fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    return stats;
}

#endif

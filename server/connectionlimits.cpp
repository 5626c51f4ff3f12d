#include "server/connectionlimits.h"

#include <QFile>

#include <limits>

#if defined(Q_OS_UNIX)
#include <sys/resource.h>
#endif

namespace ConnectionLimits {

namespace {

#if defined(Q_OS_UNIX)
// The soft limit of `resource`, or the largest int when there is none.
qint64 softLimit(int resource)
{
    rlimit limit {};
    if (getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return qint64(limit.rlim_cur);
}
#endif

// A number from a file of /proc, or the largest int where there is none.
qint64 procNumber(const char *path)
{
    QFile file(QString::fromLatin1(path));
    bool ok = false;
    qint64 value = 0;
    if (file.open(QIODevice::ReadOnly))
        value = file.readAll().trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : qint64(std::numeric_limits<int>::max());
}

// What the kernel allows threads of all processes, read once: thread IDs, a
// thread count, and memory maps, of which a thread's stack takes two.
qint64 kernelThreadLimit()
{
    static const qint64 limit = qMin(qMin(procNumber("/proc/sys/kernel/threads-max"),
                                          procNumber("/proc/sys/kernel/pid_max")),
                                     procNumber("/proc/sys/vm/max_map_count") / 2);
    return limit;
}

} // namespace

bool raiseDescriptorLimit()
{
#if defined(Q_OS_UNIX)
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    if (limit.rlim_cur == limit.rlim_max)
        return true;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
#else
    return false;
#endif
}

qintptr descriptorCeiling()
{
#if defined(Q_OS_UNIX)
    return qintptr(qMax<qint64>(0, softLimit(RLIMIT_NOFILE) - DescriptorMargin));
#else
    return std::numeric_limits<qintptr>::max();
#endif
}

int threadCeiling()
{
    qint64 limit = kernelThreadLimit();
#if defined(Q_OS_UNIX)
    // Counted per user, so this process alone can only come near it.
    limit = qMin(limit, softLimit(RLIMIT_NPROC));
#endif
    return int(qMax<qint64>(0, limit - ThreadMargin));
}

} // namespace ConnectionLimits

#include "runtime/outputfile.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// The file that `path` reaches, links and ".." resolved; for a file that
// does not exist yet, its name in its folder's resolved path.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

#ifdef Q_OS_UNIX
// /dev/stdout and its kin lead through /proc/self/fd or /dev/fd to a
// descriptor that the caller opened (a shell's redirection): a file put
// beside its target and renamed over it would never reach that descriptor.
bool namesADescriptor(const QString &path)
{
    QString link = path;
    for (int depth = 0; depth < 8 && QFileInfo(link).isSymLink(); ++depth) {
        link = QFileInfo(link).symLinkTarget();
        if (link.startsWith(QLatin1String("/proc/")) || link.startsWith(QLatin1String("/dev/fd/")))
            return true;
    }
    return false;
}
#endif

} // namespace

OutputFile::OutputFile(const QString &path)
    : path(path),
      replaced(path),
      special(path)
{
}

void OutputFile::refuse(const QStringList &paths, const QString &what)
{
    refused += paths;
    refusedWhat = what;
}

bool OutputFile::isRefused(QString &error) const
{
    const QString target = resolvedPath(path);
#ifdef Q_OS_UNIX
    struct stat out = {};
    const bool outExists = ::stat(QFile::encodeName(path).constData(), &out) == 0;
#endif
    for (const QString &other : refused) {
        bool same = target == resolvedPath(other);
#ifdef Q_OS_UNIX
        // A hard link has a name of its own; the node is the same.
        struct stat st = {};
        if (outExists && ::stat(QFile::encodeName(other).constData(), &st) == 0)
            same = same || (st.st_dev == out.st_dev && st.st_ino == out.st_ino);
#endif
        if (same) {
            error = QStringLiteral("that is %1").arg(refusedWhat);
            return true;
        }
    }
    return false;
}

bool OutputFile::open(QString &error)
{
    if (isRefused(error))
        return false;
#ifdef Q_OS_UNIX
    struct stat st = {};
    inPlace = (::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode))
              || namesADescriptor(path);
#endif
    // Unbuffered: a write error (a full device, a closed pipe) shows at the write.
    QFileDevice &file = inPlace ? static_cast<QFileDevice &>(special) : replaced;
    if (!file.open(inPlace ? QIODevice::WriteOnly | QIODevice::Unbuffered : QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    return true;
}

QIODevice &OutputFile::device()
{
    return inPlace ? static_cast<QIODevice &>(special) : replaced;
}

bool OutputFile::commit(QString &error)
{
    if (!inPlace) {
        if (!replaced.commit()) {
            error = replaced.errorString();
            return false;
        }
        return true;
    }
    const bool ok = special.flush() && special.error() == QFileDevice::NoError;
    if (!ok)
        error = special.errorString();
    special.close();
    return ok;
}

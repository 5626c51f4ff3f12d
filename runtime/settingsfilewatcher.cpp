#include "runtime/settingsfilewatcher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {
// Short enough to react well within a second, long enough for an editor's
// save to be complete.
constexpr int SettleMs = 150;
} // namespace

SettingsFileWatcher::SettingsFileWatcher(const QString &path, QObject *parent)
    : QObject(parent),
      path(QFileInfo(path).absoluteFilePath())
{
    settle.setSingleShot(true);
    settle.setInterval(SettleMs);
    connect(&settle, &QTimer::timeout, this, &SettingsFileWatcher::check);
    connect(&watcher, &QFileSystemWatcher::fileChanged, &settle, qOverload<>(&QTimer::start));
    connect(&watcher, &QFileSystemWatcher::directoryChanged, &settle, qOverload<>(&QTimer::start));

    acceptCurrent();
}

void SettingsFileWatcher::acceptCurrent()
{
    // On a first start the folder and the file come with the first save.
    watchFile();
    bool readable = false;
    const QByteArray digest = digestOfFile(&readable);
    if (readable)
        knownDigest = digest;
}

void SettingsFileWatcher::watchFile()
{
    // The file's folder; while it does not exist yet (before a first save),
    // the nearest folder above it that does, whose change shows when the
    // next level is made.
    const QString own = QFileInfo(path).absolutePath();
    QString folder = own;
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            return;
        folder = parent;
    }
    for (const QString &watched : watcher.directories()) {
        if (watched != folder)
            watcher.removePath(watched);
    }
    if (!watcher.directories().contains(folder))
        watcher.addPath(folder);
    if (folder == own && !watcher.files().contains(path) && QFileInfo(path).isFile())
        watcher.addPath(path);
}

void SettingsFileWatcher::check()
{
    // A file replaced by a rename is a new file: watch it again.
    watchFile();
    bool readable = false;
    const QByteArray digest = digestOfFile(&readable);
    // A file that is gone or cannot be read for a moment keeps the tags in
    // effect; the next change that can be read counts.
    if (!readable || digest == knownDigest)
        return;
    knownDigest = digest;
    emit changed();
}

QByteArray SettingsFileWatcher::digestOfFile(bool *readable) const
{
    QFile file(path);
    *readable = QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly);
    if (!*readable)
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    *readable = hash.addData(&file);
    return hash.result();
}

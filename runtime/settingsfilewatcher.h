#ifndef SETTINGSFILEWATCHER_H
#define SETTINGSFILEWATCHER_H

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Tells when someone else changes the settings file while the program runs.
// It watches the file and its folder, because an editor that saves by
// writing a new file and renaming it over the old one leaves a watch on the
// file itself with the replaced file. A change counts when the content
// differs from what the program last saw or wrote, so the program's own
// saves, after acceptCurrent(), are no change.
class SettingsFileWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SettingsFileWatcher(const QString &path, QObject *parent = nullptr);

    // Takes the file's present content as known: called after the program
    // has written the file itself.
    void acceptCurrent();

signals:
    void changed();

private:
    void watchFile();
    void check();
    QByteArray digestOfFile(bool *readable) const;

    const QString path;
    QFileSystemWatcher watcher;
    // Editors write in steps (truncate, write, rename); one look after they
    // are done reads the finished file.
    QTimer settle;
    QByteArray knownDigest;
};

#endif // SETTINGSFILEWATCHER_H

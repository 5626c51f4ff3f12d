#ifndef OUTPUTFILE_H
#define OUTPUTFILE_H

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <QStringList>

class QIODevice;

// A file that the user names for a program's output. A regular file or a
// new path is replaced in one step, so a failed write leaves the older file
// whole; anything else that exists (a named pipe, a terminal, /dev/null),
// and /dev/stdout whatever it leads to, is opened and written in place, as
// a shell's `>` would: a rename over it would swap a pipe or a device node
// for a plain file. The files named by
// refuse() are never opened, by any name that reaches them.
class OutputFile
{
public:
    explicit OutputFile(const QString &path);

    // `paths` must not be written (the files a program reads from, say);
    // `what` names them in the error.
    void refuse(const QStringList &paths, const QString &what);

    // False with the reason in `error`; nothing was created then.
    bool open(QString &error);
    QIODevice &device();
    // Puts the written file in place (or flushes a special file); false
    // with the reason in `error`. Without commit() a replaced file stays as
    // it was.
    bool commit(QString &error);

    QString fileName() const { return path; }
    bool writesInPlace() const { return inPlace; }

private:
    Q_DISABLE_COPY(OutputFile)

    bool isRefused(QString &error) const;

    const QString path;
    QStringList refused;
    QString refusedWhat;
    bool inPlace = false;
    QSaveFile replaced;
    QFile special;
};

#endif // OUTPUTFILE_H

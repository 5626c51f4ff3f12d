#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "startoptions.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The program's own options. Qt's options (-platform, -style, ...) are left to
// QApplication, which takes them out of the arguments before the strict parse.
// parse() never exits the process: the caller prints and picks the exit code.
class CommandLine
{
public:
    enum Result { Run, Help, Version, UsageError };

    CommandLine();

    // Before QApplication exists: answers --help and --version, which need no
    // display, and refuses a two-dash option that is not ours. Everything
    // else is left for parse().
    Result preParse(const QStringList &arguments);

    // `arguments` as QCoreApplication::arguments() gives them, with Qt's own
    // options already removed.
    Result parse(const QStringList &arguments);

    const StartOptions &options() const { return parsed; }
    QString errorText() const { return error; }
    QString helpText() const { return parser.helpText(); }
    static QString versionLine();

private:
    Result fail(const QString &text);

    QCommandLineParser parser;
    StartOptions parsed;
    QString error;
};

#endif // COMMANDLINE_H

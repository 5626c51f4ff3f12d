#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "runtime/startoptions.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

// The options of either program. The window's Qt options (-platform, -style,
// ...) are left to QApplication, which takes them out of the arguments before
// the strict parse; the service has none of those. parse() never exits the
// process: the caller prints with finish() and exits with its code.
class CommandLine
{
public:
    enum Program { Window, Service };
    enum Result { Run, Help, Version, UsageError };

    explicit CommandLine(Program program = Window);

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
    QString versionLine() const; // "<program> <version>"

    // Prints what `result` calls for: help and version on stdout, a usage
    // error on stderr (usageErrorText()). Returns the exit code (0 or 64).
    int finish(Result result) const;

    // What every program of the project prints for a usage error:
    // "<program>: <error>", then "Try '<program> --help'.", each on a line.
    static QString usageErrorText(const QString &program, const QString &error);

private:
    Result fail(const QString &text);
    QString programName() const;

    const Program program;
    QCommandLineParser parser;
    StartOptions parsed;
    QString error;
};

#endif // COMMANDLINE_H

#ifndef SCANNERCOMMANDLINE_H
#define SCANNERCOMMANDLINE_H

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QVector>

// What one run of the simulator is to do, taken from its command line.
struct ScannerOptions
{
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 20002;
    int timeoutMs = 5000;
    bool verbose = false;
    QString pcapFile; // empty: no capture

    bool loadMode = false; // --count, --concurrency or --json given
    bool json = false;
    int count = 1;
    int concurrency = 1;

    // Complete frames, ready for the wire; load mode uses them in turn.
    QVector<QByteArray> requests;
};

// The simulator's options. parse() never exits the process: the caller
// decides what to print and which exit code to give.
class ScannerCommandLine
{
public:
    enum Result { Run, Help, Version, UsageError };

    ScannerCommandLine();

    // `arguments` begins with the program name, as QCoreApplication::arguments().
    Result parse(const QStringList &arguments);

    const ScannerOptions &options() const { return parsed; }
    QString errorText() const { return error; }
    QString helpText() const { return parser.helpText(); }

private:
    bool readOptions();
    bool readRequests();
    bool fail(const QString &text);

    QCommandLineParser parser;
    ScannerOptions parsed;
    QString error;
};

#endif // SCANNERCOMMANDLINE_H

#ifndef HISTORYTOOL_H
#define HISTORYTOOL_H

#include "history/historyfilter.h"
#include "history/historylocation.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class HistoryDatabase;

// orvikdemo-history: export, count, list the scanners of and prune the event history that the
// programs write. It finds the history as they do: [History] of ovd.ini in
// the default folder or in --config-dir, or a SQLite file named by --file.
class HistoryTool
{
public:
    enum ExitCode { Success = 0, Failure = 1, Usage = 64 };

    HistoryTool();

    // `arguments` as QCoreApplication::arguments() gives them.
    int run(const QStringList &arguments);

private:
    int usage(const QString &text);
    bool readFilter(HistoryFilter &filter, QString &error) const;
    bool findHistory(HistoryLocation &location, QString &error) const;
    int exportRows(HistoryDatabase &db, const HistoryFilter &filter);
    int countRows(HistoryDatabase &db, const HistoryFilter &filter);
    int listScanners(HistoryDatabase &db, const HistoryFilter &filter);
    int pruneRows(HistoryDatabase &db, HistoryFilter filter);

    QCommandLineParser parser;
};

#endif // HISTORYTOOL_H

// orvikdemo-history: the event history of the OrvikDemo programs as CSV or
// JSON Lines, counted, or pruned.

#include "tools/history/historytool.h"
#include "runtime/version.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char *argv[])
{
#ifdef SIGPIPE
    // `orvikdemo-history export | head` ends with a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvikdemo-history"));
    QCoreApplication::setApplicationVersion(versionText());
    HistoryTool tool;
    return tool.run(QCoreApplication::arguments());
}

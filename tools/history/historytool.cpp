/*
 * Runs one command line from start to exit code: it checks the options, finds and opens the
 * history, and hands it to the code for the chosen command. run() keeps to this order, so a
 * mistake in the command line is reported before a database is opened. The parser member carries
 * the options; the command methods read their own from it and rely on run() having checked them.
 * One HistoryFilter, built from the options, narrows the rows for export, count, scanners and
 * prune alike.
 */
#include "tools/history/historytool.h"
#include "history/historydatabase.h"
#include "history/historyexport.h"
#include "history/historyquery.h"
#include "history/historyrows.h"
#include "runtime/commandline.h"
#include "runtime/outputfile.h"
#include "history/historysettings.h"
#include "runtime/settingsfile.h"
#include "runtime/startoptions.h"
#include "runtime/version.h"
#include "tools/history/scannersummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

namespace {

// These names both register the options and look them up. They carry no dashes; run() adds one or
// two in its messages by the length of the name.
const QString ConfigDirName = QStringLiteral("config-dir");
const QString FileName = QStringLiteral("file");
const QString SinceName = QStringLiteral("since");
const QString UntilName = QStringLiteral("until");
const QString ScannerName = QStringLiteral("scanner");
const QString UidName = QStringLiteral("uid");
const QString ActionName = QStringLiteral("action");
const QString ResultName = QStringLiteral("result");
const QString FormatName = QStringLiteral("format");
const QString OutputName = QStringLiteral("o");
const QString OlderThanName = QStringLiteral("older-than");
const QString DryRunName = QStringLiteral("dry-run");
const QString RawName = QStringLiteral("raw");

// Converts to the encoding of the locale, which suits messages but not exported data. The flush
// brings the text out at once, also when the stream is a pipe and stdio would hold it back.
void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Whether `stream` is a pipe or socket whose reader has closed it.
bool readerGone(FILE *stream)
{
#ifdef Q_OS_UNIX
    // poll() reports POLLERR and POLLHUP whether asked for or not. The timeout of 0 makes it
    // return at once, even on a full pipe.
    pollfd descriptor{::fileno(stream), POLLOUT, 0};
    return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & (POLLERR | POLLHUP)) != 0;
#else
    Q_UNUSED(stream);
    return false;
#endif
}

int failWith(const QString &text)
{
    print(stderr, QStringLiteral("orvikdemo-history: %1\n").arg(text));
    return HistoryTool::Failure;
}

} // namespace

HistoryTool::HistoryTool()
{
    parser.setApplicationDescription(QStringLiteral(
        "Exports, counts and prunes the event history of OrvikDemo and orvikdemo-server.\n"
        "Commands:\n"
        "  export   write the events as CSV (RFC 4180, UTF-8, a header row) or JSON Lines;\n"
        "           a CSV cell that a spreadsheet would run as a formula gets a ' in front\n"
        "  count    print the number of events\n"
        "  scanners list the scanners seen: per scanner ID (per peer address for events\n"
        "           without one) the first and last time, the exchanges, the failed ones\n"
        "           by result, and the last result; --format csv or jsonl for programs\n"
        "  prune    delete the events older than --older-than DAYS and those that the\n"
        "           filters choose, of every server; it needs --older-than or a filter\n"
        "The history is found as the programs find it: [History] of ovd.ini in the\n"
        "configuration folder (~/veltra/OrvikDemo unless --config-dir is given), or the\n"
        "SQLite file named by --file. Times are ISO 8601 (2026-03-07, 2026-03-07T14:00,\n"
        "2026-03-07T13:00:05.250Z, 2026-03-07T14:00+01:00) and nothing else; without Z or\n"
        "an offset they are local time: a time that a clock change skips means the\n"
        "change, one that it repeats the first of the two. The time range includes\n"
        "--since and excludes --until. Exported times are UTC.\n"
        "export -o replaces a regular file in one step and writes a pipe or a device\n"
        "in place; it refuses the history itself.\n"
        "Exit codes: 0 done, 1 the history or the output cannot be used, 64 usage error."));
    parser.addHelpOption();
    parser.addVersionOption();
    // An option with a value name takes a value, one without is a switch. The default of --format
    // makes value() return csv even when the option is absent, so code that must know whether it
    // was given has to ask isSet().
    parser.addOptions({
        {ConfigDirName, QStringLiteral("Use the history that ovd.ini in this folder names."), QStringLiteral("folder")},
        {FileName, QStringLiteral("Use this SQLite history file."), QStringLiteral("file")},
        {SinceName, QStringLiteral("Only events at or after this time."), QStringLiteral("time")},
        {UntilName, QStringLiteral("Only events before this time."), QStringLiteral("time")},
        {ScannerName, QStringLiteral("Only events of this scanner ID."), QStringLiteral("id")},
        {UidName, QStringLiteral("Only events of this UID."), QStringLiteral("uid")},
        {ActionName, QStringLiteral("Only events whose action text contains this text."), QStringLiteral("text")},
        {ResultName, QStringLiteral("Only events with this result (answered, no_output, not_sent, bad_frame, "
                                    "truncated, timeout, bad_event, refused, limit)."),
         QStringLiteral("result")},
        {FormatName, QStringLiteral("export: csv (default) or jsonl; scanners: csv or jsonl instead of lines."),
         QStringLiteral("format"),
         QStringLiteral("csv")},
        {OutputName, QStringLiteral("export: write to this file instead of stdout."), QStringLiteral("file")},
        {RawName, QStringLiteral("export: CSV cells as stored, without the ' before a leading =, +, -, @, TAB or CR.")},
        {OlderThanName, QStringLiteral("prune: delete events older than this many days."), QStringLiteral("days")},
        {DryRunName, QStringLiteral("prune: print how many events would be deleted; delete none.")},
    });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("export, count, scanners or prune"));
}

int HistoryTool::usage(const QString &text)
{
    print(stderr, CommandLine::usageErrorText(QStringLiteral("orvikdemo-history"), text));
    return Usage;
}

// On false, `error` names the bad option and `filter` may be half filled, so the caller must not
// use it.
bool HistoryTool::readFilter(HistoryFilter &filter, QString &error) const
{
    for (const QString &name : {SinceName, UntilName}) {
        if (!parser.isSet(name))
            continue;
        const QDateTime time = parseHistoryTime(parser.value(name));
        if (!time.isValid()) {
            error = QStringLiteral("--%1 %2 is not an ISO 8601 date or time").arg(name, parser.value(name));
            return false;
        }
        (name == SinceName ? filter.since : filter.until) = time;
    }
    // value() gives an empty string for an absent option, so `--scanner ""` leaves the same filter
    // as no --scanner.
    filter.scannerId = parser.value(ScannerName);
    filter.uid = parser.value(UidName);
    filter.actionContains = parser.value(ActionName);
    if (parser.isSet(ResultName)) {
        EventResult result;
        // The byte array from toLatin1() lives until the call ends, which the QLatin1String needs,
        // as it only points into it. The decoded value serves just to refuse an unknown name; the
        // filter gets the text.
        if (!eventResultFromName(QLatin1String(parser.value(ResultName).toLatin1()), result)) {
            error = QStringLiteral("--result %1 is not a result").arg(parser.value(ResultName));
            return false;
        }
        filter.result = parser.value(ResultName);
    }
    return true;
}

bool HistoryTool::findHistory(HistoryLocation &location, QString &error) const
{
    if (parser.isSet(FileName)) {
        location = HistoryLocation::sqliteFile(parser.value(FileName));
    } else {
        StartOptions options;
        options.configDir = parser.value(ConfigDirName);
        const QString folder = configFolder(options);
        HistorySettings history;
        SettingsFile(folder + QStringLiteral("/ovd.ini")).loadSection([&history](const IniDocument &ini, QVector<IniProblem> &problems) {
            history = HistorySettings::read(ini, problems);
        });
        location = HistoryLocation::fromSettings(history, folder);
    }
    // Reading never creates a history.
    if (location.isSQLite() && !QFileInfo(location.filePath).isFile()) {
        // isFile() is also false for a folder, so a path that names one ends here too. A location
        // that is not SQLite has no file to look for and goes straight on to opening.
        error = QStringLiteral("no history at %1").arg(QDir::toNativeSeparators(location.filePath));
        return false;
    }
    return true;
}

int HistoryTool::run(const QStringList &arguments)
{
    // parse() rather than process(): the latter would print the error and exit by itself, with its
    // own exit code in place of Usage.
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // Comes before the check of the command, so that --help and --version work alone.
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        return Success;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        print(stdout, QStringLiteral("orvikdemo-history %1\n").arg(versionText()));
        return Success;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1)
        return usage(QStringLiteral("name one command: export, count, scanners or prune"));
    const QString command = positional.first();
    if (command != QLatin1String("export") && command != QLatin1String("count") && command != QLatin1String("prune")
        && command != QLatin1String("scanners"))
        return usage(QStringLiteral("unknown command %1").arg(command));
    if (parser.isSet(FileName) && parser.isSet(ConfigDirName))
        return usage(QStringLiteral("--file and --config-dir exclude each other"));
    // Without --format this is csv, which passes the next checks, so they do not get in the way of
    // count and prune.
    const QString format = parser.value(FormatName);
    if (format != QLatin1String("csv") && format != QLatin1String("jsonl"))
        return usage(QStringLiteral("--format is csv or jsonl, not %1").arg(format));
    if (parser.isSet(RawName) && format != QLatin1String("csv"))
        return usage(QStringLiteral("--raw is for --format csv; JSON Lines are always as stored"));
    // An option that the command would ignore is refused rather than ignored.
    if (parser.isSet(FormatName) && command != QLatin1String("export") && command != QLatin1String("scanners"))
        return usage(QStringLiteral("--format is for export and scanners only"));
    // Each row starts with a command, followed by the options that belong to it alone. --format is
    // not in the table because two commands take it.
    const QStringList onlyFor[] = {{QStringLiteral("export"), OutputName, RawName},
                                   {QStringLiteral("prune"), OlderThanName, DryRunName}};
    for (const QStringList &options : onlyFor) {
        // Starts at 1 to skip the command name. `count -o x` fails at the export row with `-o is
        // for export only`; `count --dry-run` fails at the prune row and gets two dashes.
        for (int i = 1; i < options.size(); ++i) {
            if (command != options.first() && parser.isSet(options.at(i)))
                return usage(QStringLiteral("%1%2 is for %3 only")
                                 .arg(options.at(i).size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                                      options.at(i), options.first()));
        }
    }
    HistoryFilter filter;
    QString error;
    if (!readFilter(filter, error))
        return usage(error);
    // A bare prune would choose the whole history, so it needs at least one limit. 0 days is
    // accepted and puts the cutoff at the current time. pruneRows() converts the same text again
    // without a check and relies on this one.
    if (command == QLatin1String("prune")) {
        if (parser.isSet(OlderThanName)) {
            bool ok = false;
            const int days = parser.value(OlderThanName).toInt(&ok);
            if (!ok || days < 0)
                return usage(QStringLiteral("--older-than takes a number of days, 0 or more"));
        } else if (filter.isEmpty()) {
            return usage(QStringLiteral("prune needs --older-than DAYS or a filter (--since, --until, "
                                        "--scanner, --uid, --action, --result)"));
        }
    }

    HistoryLocation location;
    if (!findHistory(location, error))
        return failWith(error);
    HistoryDatabase db(location, QStringLiteral("orvikdemo-history"));
    const bool reading = command != QLatin1String("prune");
    if ((reading ? db.openForReading(error) : db.open(error)) != HistoryDatabase::Opened)
        return failWith(QStringLiteral("cannot open %1: %2").arg(location.displayName(), error));
    if (command == QLatin1String("export"))
        return exportRows(db, filter);
    if (command == QLatin1String("count"))
        return countRows(db, filter);
    if (command == QLatin1String("scanners"))
        return listScanners(db, filter);
    return pruneRows(db, filter);
}

// On stdout, rows already sent cannot be taken back after a failure; the file of -o depends on
// commit() at the end.
int HistoryTool::exportRows(HistoryDatabase &db, const HistoryFilter &filter)
{
    const HistoryExport::Format format = parser.value(FormatName) == QLatin1String("jsonl") ? HistoryExport::JsonLines
                                         : parser.isSet(RawName)                           ? HistoryExport::RawCsv
                                                                                           : HistoryExport::Csv;
    // In the order the rows were written.
    HistoryQuery query(db, filter);
    const HistoryOrder order {HistoryOrder::Arrival, false};
    HistoryRows rows;
    QString error;
    if (!parser.isSet(OutputName)) {
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly))
            return failWith(QStringLiteral("cannot write to stdout: %1").arg(out.errorString()));
        // The steps run in this order and stop at the first failure. flush() is part of the
        // condition because rows may still sit in the buffer, and a full disk or a closed pipe may
        // show only then.
        if (!query.select(order, -1, 0, rows, error) || HistoryExport::write(rows, format, out, error) < 0
            || !out.flush()) {
            // `export | head` has what it wants: the end, as for any Unix tool.
            if (readerGone(stdout))
                return Success;
            // `error` can be empty when only the flush failed; the reason is then with the QFile.
            return failWith(QStringLiteral("export failed: %1").arg(error.isEmpty() ? out.errorString() : error));
        }
        return Success;
    }
    // A failed export leaves no half file, and an older file stays whole;
    // a pipe or a device is written as it is.
    OutputFile out(parser.value(OutputName));
    if (db.location().isSQLite()) {
        const QString history = db.location().filePath;
        // Has to come before open(). In WAL mode the -wal file may hold rows that are not yet in
        // the main file, so overwriting it would damage the history too.
        out.refuse({history, history + QStringLiteral("-wal"), history + QStringLiteral("-shm")},
                   QStringLiteral("the history being exported"));
    }
    const QString name = QDir::toNativeSeparators(out.fileName());
    if (!out.open(error))
        return failWith(QStringLiteral("cannot write %1: %2").arg(name, error));
    // -1 stands for a failed query, so one test below covers both the query and the writing. 0 is
    // a success: an export without matching rows is still committed.
    const qint64 written = query.select(order, -1, 0, rows, error)
        ? HistoryExport::write(rows, format, out.device(), error)
        : -1;
    if (written < 0 || !out.commit(error))
        return failWith(QStringLiteral("cannot write %1: %2").arg(name, error));
    print(stderr, QStringLiteral("%1 events written to %2\n").arg(written).arg(name));
    return Success;
}

int HistoryTool::countRows(HistoryDatabase &db, const HistoryFilter &filter)
{
    QString error;
    // A negative count means failure, with the reason in `error`; 0 is a valid answer and is
    // printed.
    const qint64 rows = HistoryQuery(db, filter).count(error);
    if (rows < 0)
        return failWith(QStringLiteral("cannot read %1: %2").arg(db.location().displayName(), error));
    print(stdout, QStringLiteral("%1\n").arg(rows));
    return Success;
}

int HistoryTool::listScanners(HistoryDatabase &db, const HistoryFilter &filter)
{
    HistoryQuery query(db, filter);
    HistoryRows rows;
    ScannerSummary scanners;
    QString error;
    if (!query.select({HistoryOrder::Arrival, false}, -1, 0, rows, error) || !scanners.read(rows, error))
        return failWith(QStringLiteral("cannot read %1: %2").arg(db.location().displayName(), error));
    // isSet() has to come first: value() is csv also without --format, which would hide the
    // readable form.
    const ScannerSummary::Format format = !parser.isSet(FormatName)          ? ScannerSummary::Readable
        : parser.value(FormatName) == QLatin1String("jsonl") ? ScannerSummary::JsonLines
                                                             : ScannerSummary::Csv;
    const QByteArray text = scanners.text(format);
    // print() would convert to the encoding of the locale, while this text is already UTF-8, and
    // it ignores failed writes. Here a short fwrite() or a failed fflush() ends in Failure.
    if (std::fwrite(text.constData(), 1, size_t(text.size()), stdout) != size_t(text.size()) || std::fflush(stdout) != 0)
        return failWith(QStringLiteral("cannot write to stdout"));
    return Success;
}

// Takes the filter by value because --older-than narrows it here. The dry run and the deletion
// both use the narrowed filter, so the number printed by the one is for the same condition as the
// other.
int HistoryTool::pruneRows(HistoryDatabase &db, HistoryFilter filter)
{
    QString olderThan;
    if (parser.isSet(OlderThanName)) {
        // In UTC a day is always 24 hours, so a clock change does not shift the cutoff. With
        // --older-than 30, an --until that lies 60 days back stays the bound, while one 10 days
        // back gives way to the cutoff.
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-parser.value(OlderThanName).toInt());
        // Both bounds hold: the earlier one ends the range.
        if (!filter.until.isValid() || cutoff < filter.until)
            filter.until = cutoff;
        olderThan = QStringLiteral(" older than %1").arg(HistoryExport::isoTime(HistoryDatabase::storedTime(cutoff)));
    }
    const bool dryRun = parser.isSet(DryRunName);
    QString error;
    qint64 rows = 0;
    bool done = false;
    if (dryRun) {
        rows = HistoryQuery(db, filter).count(error);
        done = rows >= 0;
    } else {
        QSqlQuery query(db.database());
        // A statement that could not be prepared is not run. The number of rows read next has a
        // meaning only after a successful exec(), and is printed only then.
        done = filter.prepare(query, filter.deleteSql(db)) && query.exec();
        rows = query.numRowsAffected();
        if (!done)
            error = query.lastError().text();
    }
    if (!done)
        return failWith(QStringLiteral("cannot prune %1: %2").arg(db.location().displayName(), error));
    // The first arg() fills in the number, the second the two texts. `olderThan` brings its own
    // leading space, so that without --older-than the line reads `12 events deleted`.
    print(stdout, QStringLiteral("%1 events%2 %3\n")
                      .arg(rows)
                      .arg(olderThan, dryRun ? QStringLiteral("would be deleted") : QStringLiteral("deleted")));
    return Success;
}

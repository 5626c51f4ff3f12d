#include "runtime/commandline.h"
#include "runtime/version.h"

#include <cstdio>

namespace {

const QStringList HelpNames{ QStringLiteral("h"), QStringLiteral("help") };
const QStringList VersionNames{ QStringLiteral("v"), QStringLiteral("version") };
const QString PortName = QStringLiteral("port");
const QString AddressName = QStringLiteral("address");
const QString ConfigDirName = QStringLiteral("config-dir");
const QString JsonName = QStringLiteral("json");
const QString WebPortName = QStringLiteral("web-port");
const QString HashPasswordName = QStringLiteral("hash-password");
#ifdef Q_OS_WIN
const QString InstallServiceName = QStringLiteral("install-service");
const QString UninstallServiceName = QStringLiteral("uninstall-service");
const QString AsServiceName = QStringLiteral("as-service");
#endif

constexpr int ExitUsage = 64; // as sysexits.h names it

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

CommandLine::CommandLine(Program program)
    : program(program)
{
    if (program == Window) {
        parser.setApplicationDescription(QStringLiteral(
            "Demonstration server for networked RFID and barcode scanners: answers each\n"
            "scanner's event with the output command of its tag action and shows the event\n"
            "in a table. Settings are read from ovd.ini in the configuration folder\n"
            "(~/veltra/OrvikDemo unless --config-dir is given), the log goes to ovd.log there.\n"
            "Qt's own options, such as -platform offscreen, are accepted too.\n"
            "Exit codes: 0 closed normally, 64 usage error."));
    } else {
        parser.setApplicationDescription(QStringLiteral(
            "Serves networked RFID and barcode scanners without a desktop: answers each\n"
            "scanner's event with the output command of its tag action and prints one line\n"
            "per event on stdout; status lines go to stderr. Settings are read from ovd.ini\n"
            "in the configuration folder (~/veltra/OrvikDemo unless --config-dir is given),\n"
            "the log goes to ovd.log there.\n"
#ifdef Q_OS_WIN
            "Saving ovd.ini reads the tag actions again; the listen address and port, logging\n"
            "and Listen.AllowFrom keep their values until a restart. Ctrl+C, Ctrl+Break,\n"
            "closing the console or shutting Windows down stop it after the answers in flight.\n"
            "Exit codes: 0 stopped, 1 cannot listen, 64 usage error."));
#else
            "SIGHUP, or saving ovd.ini, reads the tag actions again; the listen address and\n"
            "port, logging and Listen.AllowFrom keep their values until a restart. SIGTERM or\n"
            "SIGINT stop it after the answers in flight.\n"
            "Exit codes: 0 stopped by a signal, 1 cannot listen, 64 usage error."));
#endif
    }
    // One dash or two: "-port" is "--port"; Qt's one-dash words never reach us.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({
        { HelpNames, QStringLiteral("Show this help and exit.") },
        { VersionNames, QStringLiteral("Show the version and exit.") },
        { PortName, QStringLiteral("Listen on this port for this run (0: any free port); the INI "
                                   "file is not changed."),
          QStringLiteral("port") },
        { AddressName, QStringLiteral("Listen on this IP address or host name for this run; the "
                                      "INI file is not changed."),
          QStringLiteral("address") },
        { ConfigDirName, QStringLiteral("Keep ovd.ini and ovd.log in this folder instead."),
          QStringLiteral("folder") },
    });
    if (program == Service) {
        parser.addOption({ JsonName, QStringLiteral("Print each event as one JSON object (JSON Lines) "
                                                    "instead of a readable line.") });
        parser.addOption({ WebPortName, QStringLiteral("Serve the web interface on this port for this run "
                                                       "(0: any free port); the INI file is not changed."),
                           QStringLiteral("port") });
        parser.addOption({ HashPasswordName, QStringLiteral("Read a password (one line) from standard input, print "
                                                           "its PasswordHash= line for the [Web] section, and exit.") });
#ifdef Q_OS_WIN
        parser.addOptions({
            { InstallServiceName, QStringLiteral("Register as the Windows service OrvikDemo, started with "
                                                 "Windows, with the --config-dir, --port and --address "
                                                 "given here (administrator).") },
            { UninstallServiceName, QStringLiteral("Stop and remove the Windows service (administrator).") },
            { AsServiceName, QStringLiteral("Run under the Service Control Manager (the registered "
                                            "service's command line).") },
        });
#endif
    }
}

QString CommandLine::programName() const
{
    return program == Window ? QStringLiteral("orvikdemo") : QStringLiteral("orvikdemo-server");
}

QString CommandLine::versionLine() const
{
    return QStringLiteral("%1 %2").arg(programName(), versionText());
}

QString CommandLine::usageErrorText(const QString &program, const QString &error)
{
    return QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(program, error);
}

int CommandLine::finish(Result result) const
{
    switch (result) {
    case Help:
        print(stdout, helpText());
        return 0;
    case Version:
        print(stdout, versionLine() + QLatin1Char('\n'));
        return 0;
    case UsageError:
        print(stderr, usageErrorText(programName(), error));
        return ExitUsage;
    case Run:
        break;
    }
    return 0;
}

CommandLine::Result CommandLine::fail(const QString &text)
{
    error = text;
    return UsageError;
}

CommandLine::Result CommandLine::preParse(const QStringList &arguments)
{
    const bool ok = parser.parse(arguments);
    if (parser.isSet(HelpNames.first()))
        return Help;
    if (parser.isSet(VersionNames.first()))
        return Version;
    // Unknown names may be Qt's; any other failure (a value missing after
    // one of our options) is ours to report.
    if (!ok && parser.unknownOptionNames().isEmpty())
        return fail(parser.errorText());

    // Qt's options all take one dash, so a two-dash word that is not ours is
    // a typo, refused before a display is needed.
    QStringList ours{ HelpNames.last(), VersionNames.last(), PortName, AddressName,
                      ConfigDirName };
    if (program == Service)
        ours.append(JsonName);
    if (program == Service)
        ours << WebPortName << HashPasswordName;
#ifdef Q_OS_WIN
    if (program == Service)
        ours << InstallServiceName << UninstallServiceName << AsServiceName;
#endif
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(QLatin1String("--")))
            continue;
        const QString name = argument.mid(2).section(QLatin1Char('='), 0, 0);
        if (!ours.contains(name))
            return fail(QStringLiteral("Unknown option '%1'.").arg(name));
    }
    return Run;
}

CommandLine::Result CommandLine::parse(const QStringList &arguments)
{
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    if (parser.isSet(HelpNames.first()))
        return Help;
    if (parser.isSet(VersionNames.first()))
        return Version;
    if (!parser.positionalArguments().isEmpty()) {
        return fail(QStringLiteral("Unexpected argument '%1'.")
                        .arg(parser.positionalArguments().first()));
    }

    parsed = StartOptions();
    const auto portOf = [this](const QString &name, std::optional<quint16> &port) {
        if (!parser.isSet(name))
            return true;
        const QString text = parser.value(name);
        bool ok = false;
        const uint number = text.toUInt(&ok, 10);
        if (!ok || number > 65535) {
            fail(QStringLiteral("Invalid port '%1': a number from 0 to 65535.").arg(text));
            return false;
        }
        port = quint16(number);
        return true;
    };
    if (!portOf(PortName, parsed.port))
        return UsageError;
    if (program == Service && !portOf(WebPortName, parsed.webPort))
        return UsageError;
    parsed.hashPassword = program == Service && parser.isSet(HashPasswordName);
    if (parser.isSet(AddressName)) {
        const QString address = parser.value(AddressName).trimmed();
        if (address.isEmpty())
            return fail(QStringLiteral("Empty address."));
        parsed.address = address;
    }
    if (parser.isSet(ConfigDirName)) {
        parsed.configDir = parser.value(ConfigDirName);
        if (parsed.configDir.isEmpty())
            return fail(QStringLiteral("Empty configuration folder."));
    }
    parsed.jsonEvents = program == Service && parser.isSet(JsonName);
#ifdef Q_OS_WIN
    if (program == Service) {
        const int chosen = int(parser.isSet(InstallServiceName)) + int(parser.isSet(UninstallServiceName))
            + int(parser.isSet(AsServiceName));
        if (chosen > 1) {
            return fail(QStringLiteral("--install-service, --uninstall-service and --as-service "
                                       "exclude each other."));
        }
        if (parser.isSet(InstallServiceName))
            parsed.windowsService = StartOptions::WindowsService::Install;
        else if (parser.isSet(UninstallServiceName))
            parsed.windowsService = StartOptions::WindowsService::Uninstall;
        else if (parser.isSet(AsServiceName))
            parsed.windowsService = StartOptions::WindowsService::Run;
    }
#endif
    return Run;
}

/*
 * Runs CommandLine through its two passes: preParse(), which lets one-dash options it does not
 * know go by, and parse(), which refuses them. The _data() functions fill tables whose rows the
 * slots of the same name fetch; a program name is put in front of the arguments and the Result is
 * compared as an int. In the first two tests a usage error has to come with an error text.
 * programs() takes both passes for the window and for the service, whose options differ.
 */
#include "runtime/commandline.h"
#include "support/testmain.h"

// The program's options, parsed as main() does it: first before the
// application object exists, then with Qt's own options taken out.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one named the same plus "_data" and runs it once per row, so
    // the two names have to change together.
    void preParse_data();
    void preParse();
    void parse_data();
    void parse();
    void programs_data();
    void programs();
};

void TestCommandLine::preParse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");

    // The slot still puts the program's name in front, so the parser gets one argument here and
    // not an empty list.
    QTest::newRow("nothing") << QStringList() << int(CommandLine::Run);
    QTest::newRow("--help") << QStringList{ "--help" } << int(CommandLine::Help);
    // The early pass has to get past "offscreen", the value of an option it does not know, and
    // still find the request for help.
    QTest::newRow("-h after Qt's option")
        << QStringList{ "-platform", "offscreen", "-h" } << int(CommandLine::Help);
    QTest::newRow("--version") << QStringList{ "--version" } << int(CommandLine::Version);
    QTest::newRow("-v") << QStringList{ "-v" } << int(CommandLine::Version);
    // One dash may mean an option of Qt's, which is taken out later, so it passes here. The
    // two-dash rows that follow are refused already.
    QTest::newRow("Qt's options are left alone")
        << QStringList{ "-platform", "offscreen", "-style", "fusion", "--port", "3000" }
        << int(CommandLine::Run);
    QTest::newRow("unknown two-dash option") << QStringList{ "--prot", "3000" }
                                             << int(CommandLine::UsageError);
    // The name ends at '=', so "colour" is what is looked up and not found.
    QTest::newRow("unknown option with a value") << QStringList{ "--colour=red" }
                                                 << int(CommandLine::UsageError);
    QTest::newRow("value missing") << QStringList{ "--port" } << int(CommandLine::UsageError);
    // Behind a bare "--" nothing is an option any more, and the early pass does not object to
    // plain arguments.
    QTest::newRow("after --") << QStringList{ "--", "--whatever" } << int(CommandLine::Run);
}

void TestCommandLine::preParse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);

    CommandLine commandLine;
    // The list stands for argv, whose first element is the program's name. Without it the first
    // option would sit in that place.
    arguments.prepend(QStringLiteral("orvikdemo"));
    QCOMPARE(int(commandLine.preParse(arguments)), result);
    // Holds in both directions: a usage error has a text, while Run, Help and Version leave it
    // empty.
    QCOMPARE(commandLine.errorText().isEmpty(), result != CommandLine::UsageError);
}

void TestCommandLine::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    // Has no marker for "not given": that case is compared as empty text.
    QTest::addColumn<QString>("configDir");
    QTest::addColumn<QString>("address"); // "-": not given
    QTest::addColumn<int>("port");        // -1: not given

    QTest::newRow("nothing") << QStringList() << int(CommandLine::Run) << "" << "-" << -1;
    QTest::newRow("all three")
        << QStringList{ "--port", "3000", "--address", "127.0.0.1", "--config-dir", "/tmp/kit" }
        << int(CommandLine::Run) << "/tmp/kit" << "127.0.0.1" << 3000;
    // Port 0 is a valid choice and differs from no port at all, which is why -1 marks the latter.
    QTest::newRow("with =") << QStringList{ "--port=0", "--address=localhost" }
                            << int(CommandLine::Run) << "" << "localhost" << 0;
    // 65535 is the largest port 16 bits can hold; the next row is one more and must be refused,
    // not wrapped to 0.
    QTest::newRow("one dash") << QStringList{ "-port", "65535" } << int(CommandLine::Run) << ""
                              << "-" << 65535;
    QTest::newRow("port 65536") << QStringList{ "--port", "65536" }
                                << int(CommandLine::UsageError) << "" << "-" << -1;
    // The third row of digits has a letter O in it. A conversion that stopped at the first
    // non-digit would take the port to be 2.
    QTest::newRow("port with a letter") << QStringList{ "--port", "2O102" }
                                        << int(CommandLine::UsageError) << "" << "-" << -1;
    QTest::newRow("negative port") << QStringList{ "--port", "-1" }
                                   << int(CommandLine::UsageError) << "" << "-" << -1;
    // The value is one blank, so a test for zero length would not catch it.
    QTest::newRow("empty address") << QStringList{ "--address", " " }
                                   << int(CommandLine::UsageError) << "" << "-" << -1;
    // Here the value is given but empty, unlike "--port" at the end of the line, where there is
    // none.
    QTest::newRow("empty folder") << QStringList{ "--config-dir=" }
                                  << int(CommandLine::UsageError) << "" << "-" << -1;
    // preParse() lets such an option pass as possibly Qt's. By the time of parse() Qt has taken
    // its own, so what is left is an error.
    QTest::newRow("unknown one-dash option left over by Qt")
        << QStringList{ "-bogus" } << int(CommandLine::UsageError) << "" << "-" << -1;
    QTest::newRow("stray argument") << QStringList{ "3000" } << int(CommandLine::UsageError) << ""
                                    << "-" << -1;
}

void TestCommandLine::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(QString, configDir);
    QFETCH(QString, address);
    QFETCH(int, port);

    CommandLine commandLine;
    arguments.prepend(QStringLiteral("orvikdemo"));
    QCOMPARE(int(commandLine.parse(arguments)), result);
    // Refused rows end here, so their expected address, port and folder are mere fillers.
    if (result != CommandLine::Run) {
        QVERIFY(!commandLine.errorText().isEmpty());
        return;
    }
    const StartOptions &options = commandLine.options();
    QCOMPARE(options.configDir, configDir);
    QCOMPARE(options.address.value_or(QStringLiteral("-")), address);
    // The port is widened to int because -1, the marker for "not given", does not fit a quint16.
    QCOMPARE(options.port ? int(*options.port) : -1, port);
}

// The service shares the window's options and adds --json and --web-port;
// the window refuses them, also before its application object exists.
void TestCommandLine::programs_data()
{
    QTest::addColumn<int>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("json");

    const int window = CommandLine::Window;
    const int service = CommandLine::Service;
    QTest::newRow("service --json") << service << QStringList{ "--json", "--port", "0" }
                                    << int(CommandLine::Run) << true;
    QTest::newRow("service without --json") << service << QStringList{ "--port", "0" }
                                            << int(CommandLine::Run) << false;
    // The same arguments pass for the window in the early pass; the service knows no such option.
    QTest::newRow("service, Qt's option is unknown")
        << service << QStringList{ "-platform", "offscreen" } << int(CommandLine::UsageError) << false;
    QTest::newRow("window --json") << window << QStringList{ "--json" }
                                   << int(CommandLine::UsageError) << false;
#ifndef Q_OS_WIN
    QTest::newRow("service --web-port") << service << QStringList{ "--web-port", "8080" }
                                        << int(CommandLine::Run) << false;
    QTest::newRow("service --web-port 70000") << service << QStringList{ "--web-port", "70000" }
                                              << int(CommandLine::UsageError) << false;
    // The port itself is valid, so the refusal can only be about the option.
    QTest::newRow("window --web-port") << window << QStringList{ "--web-port", "0" }
                                       << int(CommandLine::UsageError) << false;
#endif
}

void TestCommandLine::programs()
{
    QFETCH(int, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, result);
    QFETCH(bool, json);

    arguments.prepend(QStringLiteral("program"));
    // Two separate objects, so nothing the early pass stores can help the second one.
    CommandLine early{ CommandLine::Program(program) };
    const CommandLine::Result preResult = early.preParse(arguments);
    CommandLine commandLine{ CommandLine::Program(program) };
    const CommandLine::Result parseResult = commandLine.parse(arguments);
    QCOMPARE(int(parseResult), result);
    // For the window the early pass has to refuse as well. For the service its result is not
    // compared.
    if (program == CommandLine::Window && result == CommandLine::UsageError)
        QCOMPARE(int(preResult), result);
    // Compared for refused rows too: a "--json" that the window turns down must not leave the flag
    // set.
    QCOMPARE(commandLine.options().jsonEvents, json);
    if (arguments.contains(QLatin1String("--web-port")) && result == CommandLine::Run)
        QCOMPARE(commandLine.options().webPort, std::optional<quint16>(8080));
    // The name comes from the kind of program, not from the "program" argument above. A version
    // that no longer starts with "0." needs a change here.
    QVERIFY(commandLine.versionLine().startsWith(
        program == CommandLine::Window ? QLatin1String("orvikdemo 0.") : QLatin1String("orvikdemo-server 0.")));
}

// The class with Q_OBJECT stands in this source file, so moc's output is included below it;
// without that line its meta-object would be missing at link time.
OVD_TEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

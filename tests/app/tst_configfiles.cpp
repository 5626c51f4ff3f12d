/*
 * Runs the real main window against an INI file and checks both directions: what a start reads
 * from the file and what the window's end writes back. Most tests prepare the file as text, build
 * an OvdMain in an inner block and look at the file after the block, because saving happens while
 * the window is destroyed. The data functions feed file contents and expected results to the test
 * of the same name. Tests share one config folder below the home directory, which is emptied
 * before each run, and failed saves are observed through the host's message sink.
 */
#include "appfixture.h"
#include "app/configfiles.h"
#include "app/eventtable.h"
#include "app/ovdmain.h"
#include "host/ovdhost.h"
#include "app/programlook.h"
#include "support/testmain.h"

#include <QHeaderView>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QTableWidget>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace AppFixture;

// Qt Test calls the private slots by name: initTestCase() once, init() before each test function
// and again before each data row, and a slot ending in _data to fill the table of its namesake.
class TestConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void firstStart();
    void loadRules_data();
    void loadRules();
    void exitKeepsHandEditedTags();
    void exitWhileMaximized_data();
    void exitWhileMaximized();
    void windowFitsTheScreen_data();
    void windowFitsTheScreen();
    void saveChangesOnlyItsKeys_data();
    void saveChangesOnlyItsKeys();
    void nonAsciiUid();
    void saveIntoReadOnlyFolder();
    void saveWhereFolderCannotBeMade();
    void saveOnFullDiskKeepsOldFile();
    void columnWidthsOfEmptyColumns();

private:
    static QStringList tags(QSettings &settings);
    // Keeps the errors that the window tells, past the window's end.
    void keepErrors(OvdMain &window, QStringList &errors);
};

namespace {

// One error, the failed save of the INI file at `path`.
bool saveFailureTold(const QStringList &errors, const QString &path)
{
    // The path is escaped because its dots, and backslashes on Windows, would otherwise act as
    // pattern characters. The \S after the colon demands a reason in words, so a message that ends
    // after the path fails.
    const QRegularExpression told(QStringLiteral("^Cannot save the settings to %1: \\S.*$")
                                      .arg(QRegularExpression::escape(QDir::toNativeSeparators(path))));
    return errors.size() == 1 && told.match(errors.first()).hasMatch();
}

// The examples and comments that a file without tags gets, as QSettings
// writes them.
const char DefaultComments[] =
    "OutAction..=\"OutAction format is: OutType,OutState,OutDuration\"\n"
    "OutDuration=OutDuration is in multiple of 100 msec\n"
    "OutState...=\"OutState is: 0 | 1 | 2 | 4 | 8   (0=permanant)\"\n"
    "OutType....=OutType is: LED-Green | LED-Red | LED-Blue | LED-Yellow | BUZZ | VIBR\n";
// Kept apart from the other tag comments because a file can already hold its own "Tags......."
// line. That row expects the user's line to stay and only the remaining comments to be added.
const char DefaultTagsComment[] = "Tags.......=Action format is: ActionText_OutAction1_OutAction2_...\n";
const char DefaultTagsComments[] =
    "TagsUnknown=\"If an UID is not found the action of entry 'UID=UNKNOWN' is used\"\n"
    "TagsWarning=No white spaces are allowed except inside ActionText\n";
// The actions with commas stand in quotes, since QSettings reads an unquoted comma as a list
// separator. Within an entry Action precedes UID because the keys are sorted by name, which also
// puts size last.
const char DefaultTags[] =
    "[Tags]\n"
    "1\\Action=\"Unknown Tag_LED-Yellow,2,30_VIBR,0,30\"\n"
    "1\\UID=UNKNOWN\n"
    "2\\Action=\"Bad Tag_LED-Red,4,20_BUZZ,0,20\"\n"
    "2\\UID=ABCDEF\n"
    "3\\Action=\"Ok_LED-Green,0,10\"\n"
    "3\\UID=123456\n"
    "4\\Action=\"A star is born_LED-Blue,8,25_VIBR,0,25\"\n"
    "4\\UID=000000\n"
    "5\\Action=\"Yellow submarine is sunken_LED-Yellow,0,50\"\n"
    "5\\UID=FFFFFF\n"
    "6\\Action=\"Ding Ding_BUZZ,1,30\"\n"
    "6\\UID=111111\n"
    "7\\Action=\"Brrrrrrr_VIBR,0,50\"\n"
    "7\\UID=222222\n"
    "size=7\n";

#ifdef Q_OS_UNIX
// Files cannot grow beyond `bytes` while it lives, as on a full disk: a
// write fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    // The limit and the signal handling apply to the whole process, so an instance should live
    // only around the write that has to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Ignored before the limit is lowered: the default action of SIGXFSZ would end the test
        // program at the first write that is too long.
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limit = previous;
        // Only the soft limit is lowered. The hard limit stays, because an unprivileged process
        // could not raise it again and the destructor could not restore the old state.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        // Reverse order of the constructor: the limit goes first, so there is no moment with the
        // low limit and the default signal action together.
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

private:
    Q_DISABLE_COPY(FileSizeLimit)
    rlimit previous;
    void (*previousHandler)(int);
};
#endif

} // namespace

void TestConfigFiles::initTestCase()
{
    applyProgramLook();
}

void TestConfigFiles::init()
{
    // A file left by the previous test or data row would change what the next window reads, and
    // firstStart() relies on there being none.
    removeConfig();
}

// The list is captured by reference and filled while the window is being destroyed, so callers
// declare it before the window. Errors told during the window's construction are missed, as the
// connection is made after it.
void TestConfigFiles::keepErrors(OvdMain &window, QStringList &errors)
{
    connect(window.host->sink(), &MessageSink::message, this,
            [&errors](MessageSink::Level level, const QString &text) {
                // Messages of other levels are dropped, so that the check for exactly one error is
                // not disturbed by them.
                if (level == MessageSink::Error)
                    errors.append(text);
            });
}

// "UID=Action" for every array entry, as QSettings reads them back.
QStringList TestConfigFiles::tags(QSettings &settings)
{
    // Expects `settings` to stand outside any group, since the array name is taken relative to the
    // current group. The number of entries comes from the array's size key, so entries beyond it
    // would not show up here.
    QStringList entries;
    const int size = settings.beginReadArray(QStringLiteral("Tags"));
    for (int i = 0; i < size; ++i) {
        // The index counts from 0 while the file counts from 1: index 0 reads 1\UID and 1\Action.
        settings.setArrayIndex(i);
        entries << settings.value(QStringLiteral("UID")).toString() + QLatin1Char('=')
                       + settings.value(QStringLiteral("Action")).toString();
    }
    settings.endArray();
    return entries;
}

void TestConfigFiles::firstStart()
{
    QVERIFY(!QFile::exists(iniPath()));
    {
        OvdMain window(loopbackRun());
        QCOMPARE(window.host->settings().general.listenAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(window.host->settings().general.listenPort, quint16(20002));
        QCOMPARE(window.host->settings().general.logging, false);
        // The example tags are not in effect during the first run. They are only written at its
        // end, and the second start below finds all seven.
        QCOMPARE(window.host->tagTable().count(), 0);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMaximized());
        QCOMPARE(window.geometry(), QRect(100, 100, 800, 600));
        // Without saved widths the columns fill the table: the first four fit
        // their labels, the Action column takes the rest.
        int sum = 0;
        // A column narrower than its header's size hint would cut off its label. The sum is then
        // compared with the width meant for the whole table, so neither a gap nor an overhang
        // passes.
        for (int i = 0; i < 5; ++i) {
            const int width = window.eventTable->columnWidth(i);
            QVERIFY(width >= window.eventTable->horizontalHeader()->sectionSizeHint(i));
            sum += width;
        }
        QCOMPARE(sum, window.initialTableWidth());
        // The longest default action shows whole in the default window.
        QVERIFY(cellWidth(window.eventTable, QStringLiteral("Yellow submarine is sunken"))
                <= window.eventTable->columnWidth(4));

        // The address and port in the title are the run's; tst_ovdmain checks them.
        const QString title = window.windowTitle();
        // Both beginnings are accepted, so the test does not depend on whether the listener could
        // be opened.
        QVERIFY2(title.startsWith(QLatin1String("OrvikDemo (V0.00) by Veltra ::: Listening on "))
                     || title.startsWith(QLatin1String("OrvikDemo (V0.00) by Veltra ::: Cannot listen on ")),
                 qPrintable(title));
        // Nothing may reach the disk while the window lives, not even the folder. The checks after
        // the block show that the window's end creates it.
        QVERIFY(!QFile::exists(configDir()));
    }

    QVERIFY(QFile::exists(iniPath()));
    QVERIFY2(!QFile::exists(logPath()), "the log file is opened only with logging on");

    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Listen.IpAddress")), QVariant(QStringLiteral("0.0.0.0")));
    QCOMPARE(settings.value(QStringLiteral("Listen.Port")).toInt(), 20002);
    QCOMPARE(settings.value(QStringLiteral("Logging")).toBool(), false);
    // A missing key would also read as false in the comparison above, so its presence is checked
    // on its own.
    QVERIFY(settings.contains(QStringLiteral("Logging")));
    // The [General] section does not appear among the groups, because QSettings maps its keys to
    // the top level.
    QCOMPARE(settings.childGroups(),
             QStringList({QStringLiteral("Comments"), QStringLiteral("GUI"), QStringLiteral("Tags")}));

    const QStringList expectedTags{
        QStringLiteral("UNKNOWN=Unknown Tag_LED-Yellow,2,30_VIBR,0,30"),
        QStringLiteral("ABCDEF=Bad Tag_LED-Red,4,20_BUZZ,0,20"),
        QStringLiteral("123456=Ok_LED-Green,0,10"),
        QStringLiteral("000000=A star is born_LED-Blue,8,25_VIBR,0,25"),
        QStringLiteral("FFFFFF=Yellow submarine is sunken_LED-Yellow,0,50"),
        QStringLiteral("111111=Ding Ding_BUZZ,1,30"),
        QStringLiteral("222222=Brrrrrrr_VIBR,0,50"),
    };
    QCOMPARE(tags(settings), expectedTags);

    settings.beginGroup(QStringLiteral("Comments"));
    const QVector<QPair<QString, QString>> comments{
        {"Tags.......", "Action format is: ActionText_OutAction1_OutAction2_..."},
        {"OutAction..", "OutAction format is: OutType,OutState,OutDuration"},
        {"OutType....", "OutType is: LED-Green | LED-Red | LED-Blue | LED-Yellow | BUZZ | VIBR"},
        {"OutState...", "OutState is: 0 | 1 | 2 | 4 | 8   (0=permanant)"},
        {"OutDuration", "OutDuration is in multiple of 100 msec"},
        {"TagsWarning", "No white spaces are allowed except inside ActionText"},
        {"TagsUnknown", "If an UID is not found the action of entry 'UID=UNKNOWN' is used"},
    };
    // The loop below finds missing or altered comments; this comparison of the counts finds
    // surplus ones.
    QCOMPARE(settings.childKeys().size(), comments.size());
    for (const auto &comment : comments)
        QCOMPARE(settings.value(comment.first), QVariant(comment.second));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("GUI"));
    QCOMPARE(settings.value(QStringLiteral("MainWindow.Geometry")).toRect(), QRect(100, 100, 800, 600));
    QCOMPARE(settings.value(QStringLiteral("MainWindow.IsMaximized")).toBool(), false);
    QCOMPARE(settings.value(QStringLiteral("EventTable.ColWidth")).toList().size(), 5);
    settings.endGroup();

    // The second start reads the defaults it wrote.
    OvdMain again(loopbackRun());
    QCOMPARE(again.host->tagTable().count(), 7);
    QCOMPARE(again.host->tagTable().lookup(QStringLiteral("123456")), QStringLiteral("Ok_LED-Green,0,10"));
}

// Each row is a hand-written file with the tags, port and column widths that a start has to make
// of it.
void TestConfigFiles::loadRules_data()
{
    QTest::addColumn<QString>("general");  // extra lines of [General]
    QTest::addColumn<QString>("sections"); // everything after it
    QTest::addColumn<QStringList>("expectedTags"); // "UID=Action"
    QTest::addColumn<int>("expectedPort");         // -1: the free port
    // -1: Qt's default width. Without saved widths the columns are fitted to
    // the window, which firstStart checks; those rows check none.
    QTest::addColumn<QList<int>>("expectedWidths");

    const QList<int> defaults;
    // Used by the row with the oversized port alone. The rows with -1 compare with the port that
    // loadRules() fetches for itself.
    const quint16 port = freeLoopbackPort();

    // Reading stops at the first index without a UID: 1 and 2 load, 3 is missing, so DDD at index
    // 4 is not reached although size says 4.
    QTest::newRow("gap in the array")
        << QString()
        << "[Tags]\n1\\UID=AAA\n1\\Action=a_LED-Red\n2\\UID=BBB\n2\\Action=b_BUZZ\n"
           "4\\UID=DDD\n4\\Action=d_VIBR\nsize=4\n"
        << QStringList{"AAA=a_LED-Red", "BBB=b_BUZZ"} << -1 << defaults;
    // The size key does not limit the reading. All three entries load with size=1, so a forgotten
    // update of size after adding a tag by hand costs nothing.
    QTest::newRow("size smaller than the entries")
        << QString()
        << "[Tags]\n1\\UID=AAA\n1\\Action=a\n2\\UID=BBB\n2\\Action=b\n3\\UID=CCC\n3\\Action=c\nsize=1\n"
        << QStringList{"AAA=a", "BBB=b", "CCC=c"} << -1 << defaults;
    QTest::newRow("duplicate UID keeps the higher index")
        << QString()
        << "[Tags]\n1\\UID=AAA\n1\\Action=first\n2\\UID=AAA\n2\\Action=second\nsize=2\n"
        << QStringList{"AAA=second"} << -1 << defaults;
    QTest::newRow("missing Action")
        << QString() << "[Tags]\n1\\UID=AAA\nsize=1\n" << QStringList{"AAA="} << -1 << defaults;
    // The same stop at a missing UID, here at index 1, leaves the table empty even though entry 2
    // is complete.
    QTest::newRow("first entry without UID")
        << QString() << "[Tags]\n1\\Action=x_BUZZ\n2\\UID=BBB\n2\\Action=b\nsize=2\n"
        << QStringList() << -1 << defaults;
    // QSettings splits these unquoted values at the commas: the first action arrives as the three
    // parts "Ok_LED-Green", "0" and "10". The expected text shows that they must be joined with
    // commas again.
    QTest::newRow("action written by hand, unquoted")
        << QString()
        << "[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\n"
           "2\\UID=111111\n2\\Action=Ding Ding_BUZZ,1,30_VIBR,0,5\nsize=2\n"
        << QStringList{"123456=Ok_LED-Green,0,10", "111111=Ding Ding_BUZZ,1,30_VIBR,0,5"} << -1
        << defaults;
    QTest::newRow("action quoted")
        << QString() << "[Tags]\n1\\UID=123456\n1\\Action=\"Ok_LED-Green,0,10\"\nsize=1\n"
        << QStringList{"123456=Ok_LED-Green,0,10"} << -1 << defaults;
    QTest::newRow("UID with a comma, unquoted and quoted")
        << QString()
        << "[Tags]\n1\\UID=AB,CD\n1\\Action=x_BUZZ\n2\\UID=\"EF,GH\"\n2\\Action=y_VIBR\nsize=2\n"
        << QStringList{"AB,CD=x_BUZZ", "EF,GH=y_VIBR"} << -1 << defaults;
    // For a free port of 50000 the file says 115536, and 115536 - 65536 gives 50000 again.
    QTest::newRow("port above 65535 keeps the low 16 bits")
        << QStringLiteral("Listen.Port=%1\n").arg(port + 65536) << QString() << QStringList()
        << int(port) << defaults;
    QTest::newRow("port not a number")
        << QStringLiteral("Listen.Port=twenty\n") << QString() << QStringList() << 0 << defaults;
    // The first three values are no usable widths and become 200 each, while 120 and 150 are kept.
    // One bad value does not discard the list.
    QTest::newRow("widths 0, negative and text")
        << QString() << "[GUI]\nEventTable.ColWidth=0, -7, wide, 120, 150\n" << QStringList() << -1
        << QList<int>{200, 200, 200, 120, 150};
    // Columns beyond the end of the list keep the header's default section size, unlike bad values
    // within the list, which become 200.
    QTest::newRow("short width list")
        << QString() << "[GUI]\nEventTable.ColWidth=90, 110\n" << QStringList() << -1
        << QList<int>{90, 110, -1, -1, -1};
}

void TestConfigFiles::loadRules()
{
    QFETCH(QString, general);
    QFETCH(QString, sections);
    QFETCH(QStringList, expectedTags);
    QFETCH(int, expectedPort);
    QFETCH(QList<int>, expectedWidths);

    const quint16 port = freeLoopbackPort();
    // A later Listen.Port line in the same section replaces the first.
    QVERIFY(writeIni(generalSection(port) + general + QLatin1Char('\n') + sections));

    // Built without start options, unlike in most tests here, so that the address and port come
    // from the file. That is why the file names the loopback address and a free port.
    OvdMain window;
    QCOMPARE(int(window.host->settings().general.listenPort), expectedPort < 0 ? int(port) : expectedPort);

    // Needed besides the lookups: an absent UID also yields an empty action, so only the count
    // proves that the row with a missing Action did load its entry.
    QCOMPARE(window.host->tagTable().count(), expectedTags.size());
    for (const QString &entry : expectedTags) {
        // Split at the first '=', so "AAA=" gives the UID AAA and an empty action.
        const int split = entry.indexOf(QLatin1Char('='));
        QCOMPARE(window.host->tagTable().lookup(entry.left(split)), entry.mid(split + 1));
    }

    const int defaultWidth = window.eventTable->horizontalHeader()->defaultSectionSize();
    for (int i = 0; i < expectedWidths.size(); ++i) {
        const int expected = expectedWidths.at(i) < 0 ? defaultWidth : expectedWidths.at(i);
        QCOMPARE(window.eventTable->columnWidth(i), expected);
    }
}

void TestConfigFiles::exitKeepsHandEditedTags()
{
    // The first entry as people write it by hand, the comments edited and
    // partly deleted.
    QVERIFY(writeIni(generalSection(0)
                     + QStringLiteral("\n[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,1,10_BUZZ,2,5\n"
                                      "2\\UID=ABCDEF\n2\\Action=\"Bad_LED-Red,4,20\"\nsize=2\n\n"
                                      "[Comments]\nTags.......=my own note\n")));
    // Collects the raw values as QSettings sees them. An unquoted action with commas is a list
    // here and a quoted one a string, so a save that merely adds quotes would already count as a
    // change.
    const auto handEdited = [] {
        QSettings settings(iniPath(), QSettings::IniFormat);
        QVariantMap values;
        for (const QString &group : {QStringLiteral("Tags"), QStringLiteral("Comments")}) {
            settings.beginGroup(group);
            for (const QString &key : settings.allKeys())
                values.insert(group + QLatin1Char('/') + key, settings.value(key));
            settings.endGroup();
        }
        return values;
    };
    const QVariantMap before = handEdited();
    // Two tags with two keys each, the size key and one comment: 4 + 1 + 1. The number guards
    // against comparing two empty maps later.
    QCOMPARE(before.size(), 6);

    // The second run reads what the first one saved, so damage that appears only after a round
    // trip shows as well.
    for (int run = 0; run < 2; ++run) {
        OvdMain window;
        QCOMPARE(window.host->tagTable().count(), 2);
        QCOMPARE(window.host->tagTable().lookup(QStringLiteral("123456")),
                 QStringLiteral("Ok_LED-Green,1,10_BUZZ,2,5"));
        QCOMPARE(window.host->tagTable().lookup(QStringLiteral("ABCDEF")),
                 QStringLiteral("Bad_LED-Red,4,20"));
    }
    QCOMPARE(handEdited(), before);
    // Proof that a save took place at all; without it, untouched tags would say nothing.
    QVERIFY(QSettings(iniPath(), QSettings::IniFormat).childGroups().contains(QStringLiteral("GUI")));
}

void TestConfigFiles::exitWhileMaximized_data()
{
    QTest::addColumn<bool>("maximizedInFile");
    QTest::newRow("maximized by the user") << false;
    QTest::newRow("saved maximized") << true;
}

void TestConfigFiles::exitWhileMaximized()
{
    QFETCH(bool, maximizedInFile);

    // Must match the @Rect text in the file below. It is the size the window returns to when it is
    // no longer maximized.
    const QRect normal(150, 120, 700, 500);
    QVERIFY(writeIni(generalSection(0)
                     + QStringLiteral("\n[GUI]\nMainWindow.Geometry=@Rect(150 120 700 500)\n"
                                      "MainWindow.IsMaximized=%1\n")
                           .arg(maximizedInFile ? "true" : "false")));
    {
        OvdMain window;
        QCOMPARE(window.isMaximized(), maximizedInFile);
        // The normal geometry can be compared directly only while the window is not maximized. The
        // row that starts maximized relies on the saved value at the end.
        if (!maximizedInFile) {
            QCOMPARE(window.geometry(), normal);
            window.showMaximized();
        }
        QVERIFY(window.isMaximized());
    }

    QSettings settings(iniPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("GUI"));
    QCOMPARE(settings.value(QStringLiteral("MainWindow.IsMaximized")).toBool(), true);
    // The file must hold the normal geometry and not the maximized one, or the next start could
    // not restore the user's size.
    QCOMPARE(settings.value(QStringLiteral("MainWindow.Geometry")).toRect(), normal);
}

// A saved geometry larger than the screen, or on a screen that is gone,
// opens the window on the screen and no larger than it; the file keeps its
// line while nobody moves the window.
void TestConfigFiles::windowFitsTheScreen_data()
{
    QTest::addColumn<QString>("geometry");
    QTest::addColumn<bool>("maximized");

    QTest::newRow("40000x30000 at the origin") << "@Rect(0 0 40000 30000)" << false;
    // Spans x from -20000 to 19999 and y from -20000 to 9999: it covers the origin while its own
    // top left corner lies far outside.
    QTest::newRow("40000x30000 left and above") << "@Rect(-20000 -20000 40000 30000)" << false;
    QTest::newRow("40000x30000, maximized") << "@Rect(0 0 40000 30000)" << true;
    // With 640 pixels from x = -1500 the window ends at -861, wholly to the left of the origin, as
    // after a second monitor was unplugged.
    QTest::newRow("on a screen that is gone") << "@Rect(-1500 0 640 480)" << false;
    QTest::newRow("far right and down") << "@Rect(30000 20000 640 480)" << false;
}

void TestConfigFiles::windowFitsTheScreen()
{
    QFETCH(QString, geometry);
    QFETCH(bool, maximized);

    const QString gui = QStringLiteral("\n[GUI]\nMainWindow.Geometry=%1\nMainWindow.IsMaximized=%2\n")
                            .arg(geometry, maximized ? "true" : "false");
    QVERIFY(writeIni(generalSection(0) + gui));
    {
        OvdMain window;
        QVERIFY(window.screen());
        const QRect screen = window.screen()->availableGeometry();
        // The offscreen platform may nudge a window by its 2-pixel frame.
        const QRect seen = screen.adjusted(-2, -2, 2, 2);
        const auto text = [](const QRect &r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
        };
        QVERIFY2(seen.contains(window.geometry()), qPrintable(text(window.geometry()) + " on " + text(screen)));
        // For the maximized row geometry() describes the maximized window. The normal geometry has
        // to fit too, since that is what the user gets on leaving the maximized state.
        QVERIFY2(seen.contains(window.normalGeometry()),
                 qPrintable(text(window.normalGeometry()) + " on " + text(screen)));
        QVERIFY(window.grab().width() <= seen.width());
    }
    // The fitted geometry is for this run only. Writing it back would lose the user's placement
    // for the day the larger screen returns.
    QVERIFY(readFile(iniPath()).contains(QStringLiteral("MainWindow.Geometry=%1\n").arg(geometry).toUtf8()));
}

// Each row pairs a file before a run with the exact bytes expected after it. Lines the program has
// no reason to change must survive as they are, including their order and spelling.
void TestConfigFiles::saveChangesOnlyItsKeys_data()
{
    QTest::addColumn<QByteArray>("original"); // null: no file
    QTest::addColumn<QByteArray>("expected"); // %WIDTHS%: the table's column widths

    // A section that is written anew has its keys sorted by name. In an existing section the keys
    // stay in place and missing ones are added behind them, as the rows below show.
    const QByteArray gui = "[GUI]\n"
                           "EventDetails.Visible=true\n"
                           "EventTable.ColWidth=%WIDTHS%\n"
                           "EventTable.MaxRows=10000\n"
                           "MainWindow.Geometry=@Rect(100 100 800 600)\n"
                           "MainWindow.IsMaximized=false\n";

    // The null array makes the test skip writing a file, whereas an empty but non-null one would
    // create an empty file.
    QTest::newRow("missing file")
        << QByteArray()
        << QByteArray("[General]\nListen.IpAddress=0.0.0.0\nListen.Port=20002\nLogging=false\n\n"
                      "[Comments]\n")
               + DefaultComments + DefaultTagsComment + DefaultTagsComments + '\n' + gui + '\n'
               + DefaultTags;

    const QByteArray comments = R"(; OrvikDemo, set up by hand
# scanners connect here

[General]
Listen.IpAddress=0.0.0.0
; the usual port
Listen.Port=20002
Logging=0
Theme=dark

[Network]
# seconds
Timeout=5

[GUI]
MainWindow.IsMaximized=false
MainWindow.Geometry=@Rect(100 100 800 600)
; five columns
EventTable.ColWidth=120,130,140,150,160

[Tags]
1\UID=123456
1\Action=Ok_LED-Green,0,10
size=1
)";
    // Logging=0 stays, as it already means false, while the width list is rewritten with a space
    // after each comma. The two missing keys land behind the last key of [GUI], before the blank
    // line that ends the section.
    QTest::newRow("comments, blank lines, unknown keys and sections")
        << comments
        << QByteArray(comments)
               .replace("ColWidth=120,130,140,150,160",
                        "ColWidth=120, 130, 140, 150, 160\nEventDetails.Visible=true\nEventTable.MaxRows=10000");

    const QByteArray tags = R"([General]
Listen.IpAddress=0.0.0.0
Listen.Port=20002
Logging=false

[Tags]
size=12
10\UID=A10
10\Action=Ten_BUZZ,1,30
2\UID=ABCDEF
2\Action="Bad Tag_LED-Red,4,20_BUZZ,0,20"
1\UID=123456
1\Action=Ok_LED-Green,0,10
11\UID=A11
11\Action="Semi;colon_LED-Green,0,5"
12\UID=A12
12\Action=Semi;colon_LED-Green,0,5
3\UID=Straße
3\Action=Street_VIBR,0,5
4\UID=A4
4\Action=Four_BUZZ,0,4
5\UID=A5
5\Action=Five_BUZZ,0,5
6\UID=A6
6\Action=Six_BUZZ,0,6
7\UID=A7
7\Action=Seven_BUZZ,0,7
8\UID=A8
8\Action=Eight_BUZZ,0,8
9\UID=A9
9\Action=Nine_BUZZ,0,9
)";
    // The file has tags, so [Tags] keeps its order and quoting and no examples or comments are
    // added. Only the missing [GUI] section is appended, after a blank line.
    QTest::newRow("tags 1 to 12 out of order, lists and ';'") << tags << tags + '\n' + gui;

    const QByteArray windows = "[General]\nListen.IpAddress=0.0.0.0\nListen.Port=20002\n\n"
                               "[GUI]\nMainWindow.Geometry=@Rect(100 100 800 600)\n\n"
                               "[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n";
    // Both texts are written with plain line feeds and converted at the end, so the expected
    // result demands CRLF for the added lines too.
    QTest::newRow("CRLF line endings")
        << QByteArray(windows).replace("\n", "\r\n")
        << QByteArray("[General]\nListen.IpAddress=0.0.0.0\nListen.Port=20002\nLogging=false\n\n"
                      "[GUI]\nMainWindow.Geometry=@Rect(100 100 800 600)\n"
                      "EventDetails.Visible=true\nEventTable.ColWidth=%WIDTHS%\nEventTable.MaxRows=10000\n"
                      "MainWindow.IsMaximized=false\n\n"
                      "[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n")
               .replace("\n", "\r\n");

    const QByteArray noTags = R"(; no tags yet
[General]
Listen.IpAddress=0.0.0.0
Listen.Port=20002
Logging=false

[Comments]
Tags.......=my own note

[GUI]
MainWindow.IsMaximized=false
MainWindow.Geometry=@Rect(100 100 800 600)
EventTable.ColWidth=120, 130, 140, 150, 160
)";
    QTest::newRow("no tags: examples and comments added, the user's comment key kept")
        << noTags
        << QByteArray(noTags)
                   .replace("Tags.......=my own note\n",
                            QByteArray("Tags.......=my own note\n") + DefaultComments + DefaultTagsComments)
                   .replace("150, 160\n", "150, 160\nEventDetails.Visible=true\nEventTable.MaxRows=10000\n")
               + '\n' + DefaultTags;

    const QByteArray noHeader = R"(Listen.IpAddress=0.0.0.0
Listen.Port=20002

[GUI]
MainWindow.IsMaximized=false
MainWindow.Geometry=@Rect(100 100 800 600)
EventTable.ColWidth=120, 130, 140, 150, 160

[Tags]
1\UID=123456
1\Action=Ok_LED-Green,0,10
size=1
)";
    // Logging is added to the lines above the first header, and no [General] header is inserted
    // for it.
    QTest::newRow("keys before any header are [General]")
        << noHeader
        << QByteArray(noHeader)
               .replace("Port=20002\n", "Port=20002\nLogging=false\n")
               .replace("150, 160\n", "150, 160\nEventDetails.Visible=true\nEventTable.MaxRows=10000\n");

    const QByteArray twice = R"([General]
Listen.IpAddress=0.0.0.0
Listen.Port=20002
Logging=false

[GUI]
EventTable.ColWidth=90, 90, 90, 90, 90
MainWindow.IsMaximized=false

[Tags]
1\UID=123456
1\Action=Ok_LED-Green,0,10
size=1

[GUI]
EventTable.ColWidth=120, 130, 140, 150, 160
MainWindow.Geometry=@Rect(100 100 800 600)
)";
    // The last value of a repeated key counts, so the first line takes over 120 to 160 instead of
    // 90. Missing keys go to the last of the two [GUI] sections.
    QTest::newRow("key twice in a section that comes twice")
        << twice
        << QByteArray(twice)
               .replace("90, 90, 90, 90, 90", "120, 130, 140, 150, 160")
               .replace("@Rect(100 100 800 600)\n", "@Rect(100 100 800 600)\nEventDetails.Visible=true\nEventTable.MaxRows=10000\n");

    // The literal is split before the "e" of the UID because a hex escape takes every hex digit
    // that follows: \x9Fe would be read as one number too large for a char.
    const QByteArray utf8 = "[General]\nListen.IpAddress=m\xC3\xBCnchen.local\nListen.Port=20002\n"
                            "Logging=false\nOwner=J\xC3\xBCrgen\n\n"
                            "[GUI]\nMainWindow.IsMaximized=false\n"
                            "MainWindow.Geometry=@Rect(100 100 800 600)\n"
                            "EventTable.ColWidth=120, 130, 140, 150, 160\n\n"
                            "[Tags]\n1\\UID=Stra\xC3\x9F" "e\n1\\Action=Ok_LED-Green,0,10\nsize=1";
    QTest::newRow("UTF-8 address, no line break at the end")
        << utf8 << QByteArray(utf8).replace("150, 160\n", "150, 160\nEventDetails.Visible=true\nEventTable.MaxRows=10000\n");
}

void TestConfigFiles::saveChangesOnlyItsKeys()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, expected);

    if (!original.isNull())
        QVERIFY(writeIni(QString::fromUtf8(original)));
    QVariantList widths;
    {
        // The run's own address and port keep the listener on loopback whatever the file names,
        // and they must not leak into the saved [General] section.
        OvdMain window(loopbackRun());
        // Measured while the table still exists. The widths depend on the fonts of the machine, so
        // the expected text has a placeholder for them.
        columnWidths(window.eventTable, widths);
    }
    QStringList texts;
    for (const QVariant &width : widths)
        texts << width.toString();
    expected.replace("%WIDTHS%", texts.join(QStringLiteral(", ")).toUtf8());

    // Line by line, so that a failure names the first line that differs.
    QCOMPARE(readFile(iniPath()).split('\n'), expected.split('\n'));
}

// writeIni() stores the UID as raw UTF-8 bytes. Reading them as Latin-1 would turn the one letter
// into two, and the lookup would find nothing.
void TestConfigFiles::nonAsciiUid()
{
    QVERIFY(writeIni(QStringLiteral("[Tags]\n1\\UID=Stra\u00dfe\n1\\Action=Street_VIBR,0,5\nsize=1\n")));
    OvdMain window(loopbackRun());
    QCOMPARE(window.host->tagTable().lookup(QStringLiteral("Stra\u00dfe")),
             QStringLiteral("Street_VIBR,0,5"));
}

void TestConfigFiles::saveIntoReadOnlyFolder()
{
    const QByteArray before = "[General]\nListen.Port=20002\n; mine\n";
    QVERIFY(writeIni(QString::fromUtf8(before)));
    QFile folder(configDir());
    const QFileDevice::Permissions permissions = folder.permissions();
    // The INI file itself stays writable; what the folder now refuses is the creation or
    // replacement of files in it.
    QVERIFY(folder.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Restored on every way out, including a failed check or the skip, because init() could not
    // empty a read-only folder for the next test.
    const auto restore = qScopeGuard([&] { folder.setPermissions(permissions); });
    QFile probe(configDir() + QStringLiteral("/probe"));
    // Root ignores the permission bits, so the save would succeed and the test would fail for no
    // reason. A trial write tells this more directly than asking for the user.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QSKIP("This user writes into a read-only folder (root); saveWhereFolderCannotBeMade and "
              "saveOnFullDiskKeepsOldFile cover the failure");
    }

    QStringList errors;
    {
        OvdMain window(loopbackRun());
        keepErrors(window, errors);
    }
    QVERIFY2(saveFailureTold(errors, iniPath()), qPrintable(errors.join('\n')));
    QCOMPARE(readFile(iniPath()), before);
    // Hidden files are listed as well, so that a temporary file left behind by the failed save is
    // noticed.
    QCOMPARE(QDir(configDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ovd.ini")});
}

void TestConfigFiles::saveWhereFolderCannotBeMade()
{
    // A file stands where the parent folder should be, which binds root too.
    const QString blocker = QDir::homePath() + QStringLiteral("/blocker");
    {
        // The inner block closes the file, so its text is on disk before the window tries to
        // create a folder below it.
        QFile file(blocker);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        file.write("not a folder");
    }
    // The blocker lies beside the config folder and not in it, so init() would not remove it.
    const auto cleanup = qScopeGuard([&] { QFile::remove(blocker); });
    StartOptions options = loopbackRun();
    options.configDir = blocker + QStringLiteral("/OrvikDemo");

    QStringList errors;
    {
        OvdMain window(options);
        keepErrors(window, errors);
    }
    QVERIFY2(saveFailureTold(errors, options.configDir + QStringLiteral("/ovd.ini")),
             qPrintable(errors.join('\n')));
    QCOMPARE(readFile(blocker), QByteArray("not a folder"));
}

void TestConfigFiles::saveOnFullDiskKeepsOldFile()
{
#ifdef Q_OS_UNIX
    // Longer than the limit below, which the values rendered on their own are not.
    const QByteArray before = "[General]\nListen.Port=20002\n; " + QByteArray(4000, 'x') + '\n';
    QVERIFY(writeIni(QString::fromUtf8(before)));
    // Held by pointer so that the window can be built without the limit and destroyed under it; a
    // plain local could not end inside the block below.
    auto window = std::make_unique<OvdMain>(loopbackRun());
    QStringList errors;
    keepErrors(*window, errors);
    {
        // 1024 bytes are fewer than the file's 4000 and more, so the save breaks off partway. The
        // limit ends with the block, before the checks read the folder and the test writes its own
        // output.
        const FileSizeLimit limit(1024);
        window.reset();
    }
    QVERIFY2(saveFailureTold(errors, iniPath()), qPrintable(errors.join('\n')));
    QCOMPARE(readFile(iniPath()), before);
    QCOMPARE(QDir(configDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ovd.ini")});
#else
    QSKIP("RLIMIT_FSIZE is a Unix limit");
#endif
}

// A hidden column, like one of width 0, reports 0. Both are given as 200, so that a later start
// does not restore a column nobody can see.
void TestConfigFiles::columnWidthsOfEmptyColumns()
{
    QTableWidget table(0, 4);
    table.setColumnWidth(0, 0);
    table.setColumnWidth(1, 75);
    table.hideColumn(2);
    table.setColumnWidth(3, 300);

    // Six old values for four columns: the function has to replace the list, not append to it or
    // overwrite only its beginning.
    QVariantList widths{QVariant(1), QVariant(2), QVariant(3), QVariant(4), QVariant(5), QVariant(6)};
    columnWidths(&table, widths);
    QCOMPARE(widths, QVariantList({200, 75, 200, 300}));
}

// The test class is declared in a source file and not in a header, so its moc output is included
// below; without it the members that Q_OBJECT declares would have no definition.
OVD_TEST_WIDGETS_MAIN(TestConfigFiles)
#include "tst_configfiles.moc"

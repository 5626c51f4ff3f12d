#include "appfixture.h"
#include "configfiles.h"
#include "ovdlistenthread.h"
#include "ovdmain.h"
#include "testmain.h"

#include <QHeaderView>
#include <QSettings>
#include <QTableWidget>

using namespace AppFixture;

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
    void columnWidthsOfEmptyColumns();
    void flushLogAppendsInQueueOrder();
    void flushLogKeepsLinesWhenFileCannotOpen();

private:
    static QStringList tags(QSettings &settings);
};

void TestConfigFiles::initTestCase()
{
    Q_INIT_RESOURCE(resources);
}

void TestConfigFiles::init()
{
    removeConfig();
}

// "UID=Action" for every array entry, as QSettings reads them back.
QStringList TestConfigFiles::tags(QSettings &settings)
{
    QStringList entries;
    const int size = settings.beginReadArray(QStringLiteral("Tags"));
    for (int i = 0; i < size; ++i) {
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
        OvdMain window;
        QCOMPARE(window.listenAddress, QStringLiteral("0.0.0.0"));
        QCOMPARE(window.listenPort, quint16(20002));
        QCOMPARE(window.logging, false);
        QCOMPARE(window.tagTable.count(), 0);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMaximized());
        QCOMPARE(window.geometry(), QRect(100, 100, 800, 600));
        const int defaultWidth = window.eventTable->horizontalHeader()->defaultSectionSize();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(window.eventTable->columnWidth(i), defaultWidth);

        // The port may be taken on this machine; either title names it.
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("OrvikDemo (V0.00) by Veltra ::: Listening on 0.0.0.0:20002"));
        QTRY_VERIFY_WITH_TIMEOUT(window.listenThread->outcome().state() != ListenOutcome::Pending,
                                 10000);
        if (window.listenThread->outcome().state() == ListenOutcome::Failed) {
            QTRY_VERIFY_WITH_TIMEOUT(window.windowTitle().startsWith(QLatin1String(
                                         "OrvikDemo (V0.00) by Veltra ::: Cannot listen on 0.0.0.0:20002: ")),
                                     10000);
        }
        QVERIFY(!QFile::exists(configDir()));
    }

    QVERIFY(QFile::exists(iniPath()));
    QVERIFY2(!QFile::exists(logPath()), "the log file is opened only with logging on");

    QSettings settings(iniPath(), QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("Listen.IpAddress")), QVariant(QStringLiteral("0.0.0.0")));
    QCOMPARE(settings.value(QStringLiteral("Listen.Port")).toInt(), 20002);
    QCOMPARE(settings.value(QStringLiteral("Logging")).toBool(), false);
    QVERIFY(settings.contains(QStringLiteral("Logging")));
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
    OvdMain again;
    QCOMPARE(again.tagTable.count(), 7);
    QCOMPARE(again.tagTable.lookup(QStringLiteral("123456")), QStringLiteral("Ok_LED-Green,0,10"));
}

void TestConfigFiles::loadRules_data()
{
    QTest::addColumn<QString>("general");  // extra lines of [General]
    QTest::addColumn<QString>("sections"); // everything after it
    QTest::addColumn<QStringList>("expectedTags"); // "UID=Action"
    QTest::addColumn<int>("expectedPort");         // -1: the free port
    QTest::addColumn<QList<int>>("expectedWidths"); // -1: the default width

    const QList<int> defaults{-1, -1, -1, -1, -1};
    const quint16 port = freeLoopbackPort();

    QTest::newRow("gap in the array")
        << QString()
        << "[Tags]\n1\\UID=AAA\n1\\Action=a_LED-Red\n2\\UID=BBB\n2\\Action=b_BUZZ\n"
           "4\\UID=DDD\n4\\Action=d_VIBR\nsize=4\n"
        << QStringList{"AAA=a_LED-Red", "BBB=b_BUZZ"} << -1 << defaults;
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
    QTest::newRow("first entry without UID")
        << QString() << "[Tags]\n1\\Action=x_BUZZ\n2\\UID=BBB\n2\\Action=b\nsize=2\n"
        << QStringList() << -1 << defaults;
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
    QTest::newRow("port above 65535 keeps the low 16 bits")
        << QStringLiteral("Listen.Port=%1\n").arg(port + 65536) << QString() << QStringList()
        << int(port) << defaults;
    QTest::newRow("port not a number")
        << QStringLiteral("Listen.Port=twenty\n") << QString() << QStringList() << 0 << defaults;
    QTest::newRow("widths 0, negative and text")
        << QString() << "[GUI]\nEventTable.ColWidth=0, -7, wide, 120, 150\n" << QStringList() << -1
        << QList<int>{200, 200, 200, 120, 150};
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

    OvdMain window;
    QCOMPARE(int(window.listenPort), expectedPort < 0 ? int(port) : expectedPort);

    QCOMPARE(window.tagTable.count(), expectedTags.size());
    for (const QString &entry : expectedTags) {
        const int split = entry.indexOf(QLatin1Char('='));
        QCOMPARE(window.tagTable.lookup(entry.left(split)), entry.mid(split + 1));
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
    QVERIFY(writeIni(generalSection(freeLoopbackPort())
                     + QStringLiteral("\n[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,1,10_BUZZ,2,5\n"
                                      "2\\UID=ABCDEF\n2\\Action=\"Bad_LED-Red,4,20\"\nsize=2\n\n"
                                      "[Comments]\nTags.......=my own note\n")));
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
    QCOMPARE(before.size(), 6);

    for (int run = 0; run < 2; ++run) {
        OvdMain window;
        QCOMPARE(window.tagTable.count(), 2);
        QCOMPARE(window.tagTable.lookup(QStringLiteral("123456")), QStringLiteral("Ok_LED-Green,1,10_BUZZ,2,5"));
        QCOMPARE(window.tagTable.lookup(QStringLiteral("ABCDEF")), QStringLiteral("Bad_LED-Red,4,20"));
    }
    QCOMPARE(handEdited(), before);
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

    const QRect normal(150, 120, 700, 500);
    QVERIFY(writeIni(generalSection(freeLoopbackPort())
                     + QStringLiteral("\n[GUI]\nMainWindow.Geometry=@Rect(150 120 700 500)\n"
                                      "MainWindow.IsMaximized=%1\n")
                           .arg(maximizedInFile ? "true" : "false")));
    {
        OvdMain window;
        QCOMPARE(window.isMaximized(), maximizedInFile);
        if (!maximizedInFile) {
            QCOMPARE(window.geometry(), normal);
            window.showMaximized();
        }
        QVERIFY(window.isMaximized());
    }

    QSettings settings(iniPath(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("GUI"));
    QCOMPARE(settings.value(QStringLiteral("MainWindow.IsMaximized")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("MainWindow.Geometry")).toRect(), normal);
}

void TestConfigFiles::columnWidthsOfEmptyColumns()
{
    QTableWidget table(0, 4);
    table.setColumnWidth(0, 0);
    table.setColumnWidth(1, 75);
    table.hideColumn(2);
    table.setColumnWidth(3, 300);

    QVariantList widths{QVariant(1), QVariant(2), QVariant(3), QVariant(4), QVariant(5), QVariant(6)};
    columnWidths(&table, widths);
    QCOMPARE(widths, QVariantList({200, 75, 200, 300}));
}

void TestConfigFiles::flushLogAppendsInQueueOrder()
{
    QVERIFY(writeIni(generalSection(freeLoopbackPort())));
    OvdMain window;

    window.flushLog();
    QVERIFY2(!QFile::exists(logPath()), "an empty queue leaves the file alone");

    {
        QFile log(logPath());
        QVERIFY(log.open(QIODevice::WriteOnly));
        log.write("earlier line\n");
    }
    window.logQueue.append(QStringLiteral("first"));
    window.logQueue.append(QStringLiteral("second \u00e4"));
    window.logQueue.writeLog(QStringLiteral("SRV: third"));
    window.flushLog();
    QCOMPARE(window.logQueue.count(), 0);
    QVERIFY(!window.logFile.isOpen());

    const QStringList lines = QString::fromLocal8Bit(readFile(logPath())).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 5); // the last one is what follows the final "\n"
    QCOMPARE(lines.at(0), QStringLiteral("earlier line"));
    QCOMPARE(lines.at(1), QStringLiteral("first"));
    QCOMPARE(lines.at(2), QStringLiteral("second \u00e4"));
    QVERIFY2(lines.at(3).endsWith(QLatin1String(" :: SRV: third")), qPrintable(lines.at(3)));
    QCOMPARE(lines.at(4), QString());
    QVERIFY(!readFile(logPath()).contains('\r'));
}

void TestConfigFiles::flushLogKeepsLinesWhenFileCannotOpen()
{
    QVERIFY(writeIni(generalSection(freeLoopbackPort())));
    OvdMain window;
    // A directory in the log file's place cannot be opened as a file.
    QVERIFY(QDir().mkpath(logPath()));
    window.logQueue.append(QStringLiteral("one"));
    window.logQueue.append(QStringLiteral("two"));
    window.flushLog();
    QCOMPARE(window.logQueue.count(), 2);

    QVERIFY(QDir(logPath()).removeRecursively());
    window.logQueue.append(QStringLiteral("three"));
    window.flushLog();
    QCOMPARE(window.logQueue.count(), 0);
    QCOMPARE(readFile(logPath()), QByteArray("one\ntwo\nthree\n"));
}

OVD_TEST_WIDGETS_MAIN(TestConfigFiles)
#include "tst_configfiles.moc"

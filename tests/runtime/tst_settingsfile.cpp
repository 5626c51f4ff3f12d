/*
 * Follows settings between an INI file and the structures the programs use: IniDocument reads the
 * notation, SettingsFile loads, saves and changes tags, and HostSettings::load() gives the
 * general, MQTT and history parts together. Most slots write a small file to a temporary folder,
 * run one of these steps and compare values, messages or the bytes of the file. Problems are
 * compared as "<line>: <text>", a form that problemTexts() and loadTelling() produce. The save
 * tests check that the user's own lines stay and that a file with a password is readable by its
 * owner alone.
 */
#include "runtime/inidocument.h"
#include "host/hostsettings.h"
#include "runtime/inifileupdate.h"
#include "runtime/messagesink.h"
#include "runtime/settingsfile.h"
#include "support/streamlines.h"
#include "support/testmain.h"

#include <algorithm>

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

// Keeps no state between slots. Those that need a file make their own temporary folder, so any of
// them can run alone.
class TestSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatQSettingsWrites_data();
    void readsWhatQSettingsWrites();
    void handWrittenValues_data();
    void handWrittenValues();
    void readTags_data();
    void readTags();
    void loadTellsProblemsWithTheirLines();
    void saveFailureIsAnError();
    void saveThenLoadGivesTheValues();
    void writtenBackAsDeclared_data();
    void writtenBackAsDeclared();
    void secretAsDeclared_data();
    void secretAsDeclared();
    void mqttKeys_data();
    void mqttKeys();
    void secretKeepsFileToItsOwner_data();
    void secretKeepsFileToItsOwner();
    void tagChangesTouchOnlyTheirLines_data();
    void tagChangesTouchOnlyTheirLines();
    void historyKeys();
    void passwordKeepsTheFileToItsOwner_data();
    void passwordKeepsTheFileToItsOwner();
    void singleTextKeys_data();
    void singleTextKeys();
    void flags_data();
    void flags();
    void flagKeepsItsWordWhenSaved_data();
    void flagKeepsItsWordWhenSaved();
    void historyNumbers_data();
    void historyNumbers();
    void listenPort_data();
    void listenPort();
    void problemsAreOneLine_data();
    void problemsAreOneLine();
    void allowFromAsWritten_data();
    void allowFromAsWritten();

private:
    static QStringList problemTexts(const QVector<IniProblem> &problems);
    // Loads `ini` from a file; `told` gets what load() said, "<line>: <what>".
    static HostSettings loadTelling(const QByteArray &ini, QStringList &told);
    // The value of a Settings member by its name ("mqtt.password").
    static QVariant field(const HostSettings &settings, const QString &name);
};

// One text per problem, so that a failing QCOMPARE shows line and wording together. Lines count
// from 1.
QStringList TestSettingsFile::problemTexts(const QVector<IniProblem> &problems)
{
    QStringList texts;
    for (const IniProblem &problem : problems)
        texts.append(QStringLiteral("%1: %2").arg(problem.line).arg(problem.text));
    return texts;
}

// Values as QSettings itself writes them come back equal: the reader
// takes Qt's notation, so the rendered lines of a save read back as saved.
void TestSettingsFile::readsWhatQSettingsWrites_data()
{
    QTest::addColumn<QVariant>("value");

    // The commas force QSettings to quote the value; without quotes they would separate the items
    // of a list.
    QTest::newRow("plain text") << QVariant(QStringLiteral("Ok_LED-Green,0,10"));
    QTest::newRow("';', '#', quotes, backslash")
        << QVariant(QStringLiteral("a;b #c \"d\" C:\\temp\\"));
    // Blanks at the ends survive only inside quotes, because the reader trims a plain value.
    QTest::newRow("blanks at both ends") << QVariant(QStringLiteral("  x  "));
    QTest::newRow("line breaks and a tab") << QVariant(QStringLiteral("one\ntwo\r\tthree"));
    QTest::newRow("non-ASCII") << QVariant(QStringLiteral("Straße \u00e9\u4e2d"));
    // An '@' at the start announces a typed value. QSettings doubles it for plain text, so this
    // must come back as text and not as a rectangle.
    QTest::newRow("leading @") << QVariant(QStringLiteral("@Rect(1 2 3 4)"));
    // The explicit length keeps the NULs. The D behind them is a hex digit, which the writer has
    // to keep apart from the escape.
    QTest::newRow("NUL inside") << QVariant(QString::fromLatin1("B\0\0D=C)", 7));
    QTest::newRow("byte order mark after an escape") << QVariant(QStringLiteral("a\b\uFEFFb"));
    QTest::newRow("two byte order marks after an escape") << QVariant(QStringLiteral("a\b\uFEFF\uFEFFb"));
    QTest::newRow("empty text") << QVariant(QString());
    QTest::newRow("negative rectangle") << QVariant(QRect(-1500, -20, 800, 600));
    QTest::newRow("point") << QVariant(QPoint(-3, 4));
    QTest::newRow("list of texts") << QVariant(QStringList{QStringLiteral("a, b"), QStringLiteral(" c")});
    QTest::newRow("true") << QVariant(true);
    QTest::newRow("number") << QVariant(70000);
}

void TestSettingsFile::readsWhatQSettingsWrites()
{
    QFETCH(QVariant, value);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("qt.ini"));
    {
        // The inner scope makes the destructor write the file before it is opened below.
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue(QStringLiteral("GUI/Key"), value);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();

    QSettings qt(path, QSettings::IniFormat);
    // The codec is set for reading too; otherwise Qt 5 would take the UTF-8 bytes for Latin-1.
    qt.setIniCodec("UTF-8");
    const IniDocument ini(text);
    // On failure the raw text of the file is shown, since the problem lies in its notation.
    QVERIFY2(ini.problems().isEmpty(), text.constData());
    // The measure is what QSettings reads, not `value` itself: a number such as 70000 comes back
    // as the text "70000" from both.
    QCOMPARE(ini.value(QStringLiteral("GUI/Key")), qt.value(QStringLiteral("GUI/Key")));
}

void TestSettingsFile::handWrittenValues_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("quote in a # comment does not reach the next line")
        << QByteArray("# 24\" screen\nA=1\n") << "A" << QVariant(QStringLiteral("1")) << QStringList();
    // Neither the backslash nor the CRLF after it may join the comment to the header below, or A
    // would lose its section.
    QTest::newRow("backslash ending a comment, CRLF")
        << QByteArray(" ; C:\\temp\\\r\n[GUI]\r\nA=1\r\n") << "GUI/A" << QVariant(QStringLiteral("1"))
        << QStringList();
    // An open quote covers the rest of the line, so the ';' does not start a comment. The quote
    // itself stays in the value.
    QTest::newRow("unmatched quote: to the end of the line, ';' included")
        << QByteArray("[Extra]\nNote=5\" screen ; big\nB=2\n") << "Extra/Note"
        << QVariant(QStringLiteral("5\" screen ; big"))
        << QStringList{QStringLiteral("2: unmatched quote in the value of Extra/Note; it is read "
                                      "to the end of the line")};
    // Asks for the key after the faulty line: the problem is still told, but B is read as usual.
    QTest::newRow("unmatched quote does not take the next key")
        << QByteArray("[Extra]\nNote=\"5\nB=2\n") << "Extra/B" << QVariant(QStringLiteral("2"))
        << QStringList{QStringLiteral("2: unmatched quote in the value of Extra/Note; it is read "
                                      "to the end of the line")};
    // The blanks around '=' and those before the comment do not belong to the value.
    QTest::newRow("quoted value, then a comment")
        << QByteArray("A = \"x;y\"  ; note\n") << "A" << QVariant(QStringLiteral("x;y")) << QStringList();
    QTest::newRow("unquoted ';' starts a comment")
        << QByteArray("A=Semi;colon\n") << "A" << QVariant(QStringLiteral("Semi")) << QStringList();
    QTest::newRow("backslash ending a value is dropped, next line is a key")
        << QByteArray("A=C:\\\\temp\\\nB=2\n") << "B" << QVariant(QStringLiteral("2")) << QStringList();
    QTest::newRow("quote in a section name")
        << QByteArray("[Monitor 24\"]\nSize=large\n[GUI]\nA=1\n") << "GUI/A"
        << QVariant(QStringLiteral("1")) << QStringList();
    // The two [GUI] parts count as one section, and the last value in the file is the one
    // returned.
    QTest::newRow("later line wins")
        << QByteArray("[GUI]\nA=1\n[Tags]\n[GUI]\nA=2\n") << "GUI/A" << QVariant(QStringLiteral("2"))
        << QStringList();
    // The escape takes all seven hex digits and keeps the low 16 bits: 0x1234567 becomes 0x4567.
    // The blank ends it and stays in the text.
    QTest::newRow("\\x escape with many digits keeps 16 bits")
        << QByteArray("A=\\x1234567 z\n") << "A" << QVariant(QStringLiteral("\u4567 z")) << QStringList();
}

void TestSettingsFile::handWrittenValues()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    QFETCH(QStringList, problems);

    const IniDocument document(ini);
    QCOMPARE(document.value(key), expected);
    // Compared for the rows without problems too, so a message that should not be there fails
    // them.
    QCOMPARE(problemTexts(document.problems()), problems);
}

void TestSettingsFile::readTags_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QStringList>("entries"); // "UID=Action"
    QTest::addColumn<QStringList>("ignored");

    // Entries run from 1 to the first number that is missing, so entry 2 is never reached,
    // whatever size says. It is told once, at the first of its two lines.
    QTest::newRow("gap at index 1")
        << QByteArray("[Tags]\n2\\UID=E2003412\n2\\Action=\"Mine_LED-Red,4,20\"\nsize=2\n")
        << QStringList()
        << QStringList{QStringLiteral("2: Tags entry 2 ignored: the entries end at entry 1, which is missing")};
    QTest::newRow("empty first UID")
        << QByteArray("[Tags]\n1\\Action=a\n1\\UID=\n2\\UID=B\n") << QStringList()
        << QStringList{QStringLiteral("2: Tags entry 1 ignored: its UID is empty"),
                       QStringLiteral("4: Tags entry 2 ignored: the entries end at entry 1, whose UID is empty")};
    // An action alone does not make an entry, so the list ends at 2. Entry 4 is therefore told
    // with the gap at 2 and not the one at 3.
    QTest::newRow("action without a UID, then a gap")
        << QByteArray("[Tags]\n1\\UID=A\n2\\Action=b\n4\\UID=D\n") << QStringList{QStringLiteral("A=")}
        << QStringList{QStringLiteral("3: Tags entry 2 ignored: it has no UID"),
                       QStringLiteral("4: Tags entry 4 ignored: the entries end at entry 2, which is missing")};
    // The numbers of the entries decide how many there are: both are read although size says 1,
    // and nothing is told about it.
    QTest::newRow("size too small is not a limit")
        << QByteArray("[Tags]\n1\\UID=A\n1\\Action=a,1\n2\\UID=B\nsize=1\n")
        << QStringList{QStringLiteral("A=a,1"), QStringLiteral("B=")} << QStringList();
    // Before any header, "Tags\0\UID" is the same as "0\UID" under [Tags]. "01" does not count as
    // the number 1 and is passed over without a message.
    QTest::newRow("entry 0 and a number with a leading zero")
        << QByteArray("Tags\\0\\UID=Z\n[Tags]\n01\\UID=Y\n1\\UID=A\n") << QStringList{QStringLiteral("A=")}
        << QStringList{QStringLiteral("1: Tags entry 0 ignored: entries are numbered from 1")};
}

void TestSettingsFile::readTags()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, entries);
    QFETCH(QStringList, ignored);

    const TagEntries tags = SettingsFile::readTags(IniDocument(ini));
    QStringList read;
    // An entry without an action shows as "A=".
    for (const TagEntry &entry : tags.entries)
        read.append(entry.uid + QLatin1Char('=') + entry.action);
    QCOMPARE(read, entries);
    QCOMPARE(problemTexts(tags.ignored), ignored);
}

void TestSettingsFile::loadTellsProblemsWithTheirLines()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\nListen.Port=70000\n[Extra]\nNote=5\" screen\n[Tags]\n2\\UID=X\n");
    file.close();

    const StreamLines out;
    QVERIFY(out.stream());
    MessageSink sink(out.stream());
    QSignalSpy levels(&sink, &MessageSink::message);
    const HostSettings settings = HostSettings::load(SettingsFile(path, &sink));

    // 70000 - 65536 = 4464, the low 16 bits of the number in the file.
    QCOMPARE(settings.general.listenPort, quint16(4464));
    QVERIFY(settings.general.tags.isEmpty());
    // The messages show the path with the separators of the platform.
    const QString at = QDir::toNativeSeparators(path);
    const QStringList expected{
        at + QStringLiteral(":2: Listen.Port=70000 is out of range; the port is taken modulo 65536: 4464"),
        at + QStringLiteral(":4: unmatched quote in the value of Extra/Note; it is read to the end of the line"),
        at + QStringLiteral(":6: Tags entry 2 ignored: the entries end at entry 1, which is missing")};
    QCOMPARE(out.lines(), expected);
    // One signal per line: nothing is told to the stream alone or to the faces alone.
    QCOMPARE(levels.count(), expected.size());
    for (const QList<QVariant> &message : qAsConst(levels))
        QCOMPARE(message.at(0).value<MessageSink::Level>(), MessageSink::Warning);

    // Without a sink the same lines are Qt warnings, which reach stderr.
    for (const QString &line : expected)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(line));
    // The expected warnings have to be announced before this call. Qt Test fails the slot if one
    // of them does not appear.
    HostSettings::load(SettingsFile(path));
}

void TestSettingsFile::saveFailureIsAnError()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // A file where the folder of the INI file should be.
    QFile blocker(dir.filePath(QStringLiteral("sub")));
    // With a plain file in its place the folder cannot be created, so the save fails whatever
    // rights the test runs with.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("sub/ovd.ini"));

    const StreamLines out;
    QVERIFY(out.stream());
    MessageSink sink(out.stream());
    QSignalSpy levels(&sink, &MessageSink::message);
    // The failure is told twice over: by the return value and by one error line in the sink.
    QVERIFY(!SettingsFile(path, &sink).save(Settings()));
    QCOMPARE(levels.count(), 1);
    QCOMPARE(levels.at(0).at(0).value<MessageSink::Level>(), MessageSink::Error);
    // Only this part is fixed. What follows is the reason, whose wording may differ between
    // systems, so the test asks merely that there is one.
    const QString prefix
        = QStringLiteral("Cannot save the settings to %1: ").arg(QDir::toNativeSeparators(path));
    QCOMPARE(out.lines().size(), 1);
    QVERIFY2(out.lines().at(0).startsWith(prefix) && out.lines().at(0).size() > prefix.size(),
             qPrintable(out.lines().at(0)));
}

void TestSettingsFile::saveThenLoadGivesTheValues()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    // The folder "sub" does not exist yet, so save() has to create it.
    const SettingsFile file(dir.filePath(QStringLiteral("sub/ovd.ini")));

    Settings saved;
    saved.listenAddress = QStringLiteral("::1");
    saved.listenPort = 4464;
    saved.logging = true;
    // A window on a screen to the left of the main one has a negative x, which must not be lost.
    saved.windowGeometry = QRect(-1500, 0, 640, 480);
    saved.columnWidths = {90, 200, 110};
    saved.maxRows = 50;
    QVERIFY(file.save(saved));
    QVERIFY(file.save(saved)); // the second save adds no second set of examples

    const Settings loaded = file.load();
    QCOMPARE(loaded.listenAddress, saved.listenAddress);
    QCOMPARE(loaded.listenPort, saved.listenPort);
    QCOMPARE(loaded.logging, saved.logging);
    QCOMPARE(loaded.windowGeometry, saved.windowGeometry);
    // Not set above, so this is the default after a way through the file.
    QCOMPARE(loaded.windowMaximized, false);
    QCOMPARE(loaded.columnWidths, saved.columnWidths);
    QCOMPARE(loaded.maxRows, saved.maxRows);
    // No tags were set above: these seven are the examples that save() puts into a file without
    // any.
    QCOMPARE(loaded.tags.size(), 7);
    QCOMPARE(loaded.tags.first().uid, QStringLiteral("UNKNOWN"));
    QCOMPARE(loaded.tags.first().action, QStringLiteral("Unknown Tag_LED-Yellow,2,30_VIBR,0,30"));
}

// Each program writes back the keys declared as its own, and no other: the
// window the [General] and [GUI] keys, the service the [General] ones.
void TestSettingsFile::writtenBackAsDeclared_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<int>("program");
    QTest::addColumn<QStringList>("keys");

    const QStringList general{QStringLiteral("Listen.IpAddress"), QStringLiteral("Listen.Port"),
                              QStringLiteral("Logging")};
    const QStringList window = general
        + QStringList{QStringLiteral("GUI/EventDetails.Visible"), QStringLiteral("GUI/EventTable.ColWidth"),
                      QStringLiteral("GUI/EventTable.MaxRows"), QStringLiteral("GUI/MainWindow.Geometry"),
                      QStringLiteral("GUI/MainWindow.IsMaximized")};
    QTest::newRow("window") << int(SettingsFile::AllKeys) << int(SettingDeclaration::Window) << window;
    QTest::newRow("service") << int(SettingsFile::ServerKeys) << int(SettingDeclaration::Service) << general;
}

void TestSettingsFile::writtenBackAsDeclared()
{
    QFETCH(int, which);
    QFETCH(int, program);
    QFETCH(QStringList, keys);
    // Both sides are sorted because the order of declarations and of lines in the file does not
    // matter here.
    keys.sort();

    QStringList declared;
    // First the declarations alone are compared with the table. writtenBy is a set of flags, so
    // one key can belong to both programs.
    for (const SettingDeclaration &setting : HostSettings::declarations()) {
        if (setting.writtenBy.testFlag(SettingDeclaration::Program(program)))
            declared.append(setting.key);
    }
    declared.sort();
    QCOMPARE(declared, keys);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Tags]\n1\\UID=A\n"); // no examples
    file.close();
    // Then comes what save() really writes. Comparing both with the same list keeps the
    // declarations and the saving code in step.
    QVERIFY(SettingsFile(path).save(Settings(), SettingsFile::Keys(which)));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QStringList written = IniDocument(file.readAll()).keys();
    // This entry was put in by the test and is not one of the keys written back.
    written.removeOne(QStringLiteral("Tags/1/UID"));
    written.sort();
    QCOMPARE(written, keys);
}

// A file that holds a key declared secret is kept to its owner, one that
// holds any other declared key is not.
void TestSettingsFile::secretAsDeclared_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("secret");

    // One row per declaration, so a newly declared key is tested without a change here.
    for (const SettingDeclaration &setting : HostSettings::declarations()) {
        // "/N/" in a declared key stands for the number of an entry. A file needs a real number,
        // so the key of entry 1 is used.
        const QString key = setting.key.contains(QLatin1String("/N/")) ? setting.entryKey(1) : setting.key;
        QTest::newRow(qPrintable(key)) << key << setting.secret;
    }
}

void TestSettingsFile::secretAsDeclared()
{
    QFETCH(QString, key);
    QFETCH(bool, secret);
#ifdef Q_OS_WIN
    QSKIP("Windows has no such mode bits: there the folder's ACL decides.");
#endif

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The text "x" suits neither numbers nor flags, but only the presence of the key matters for
    // the permissions.
    file.write(IniFileUpdate::rendered({{key, QStringLiteral("x")}}));
    file.close();
    // Qt reports the rights of the current user beside those of the owner, so both sets are needed
    // for the comparison to hold.
    const QFile::Permissions owner
        = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
    // The file starts out readable for all, so that a secret key has something to narrow.
    QVERIFY(QFile::setPermissions(path, owner | QFile::ReadGroup | QFile::ReadOther));

    // Takes the messages that "x" causes for numbers and flags, which would otherwise go out as Qt
    // warnings.
    MessageSink quiet(nullptr);
    const SettingsFile settingsFile(path, &quiet);
    QVERIFY(settingsFile.save(settingsFile.load()));
    // Works both ways: with a secret key the file must be the owner's alone, and with any other
    // key it must not be.
    QCOMPARE(QFileInfo(path).permissions() == owner, secret);
}

void TestSettingsFile::mqttKeys_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("qos");
    QTest::addColumn<int>("queueLimit");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QStringList>("problems");

    const QString prefix = QStringLiteral("orvikdemo");
    QTest::newRow("none") << QByteArray() << 1883 << 1 << 10000 << prefix << QStringList();
    // The default port depends on Tls: 1883 without and 8883 with it, as long as no port is given.
    QTest::newRow("TLS takes 8883") << QByteArray("[Mqtt]\nTls=true\n") << 8883 << 1 << 10000 << prefix
                                    << QStringList();
    QTest::newRow("all in range")
        << QByteArray("[Mqtt]\nPort=1884\nQos=2\nQueueLimit=10\nTopicPrefix=site/hall 2\n") << 1884 << 2 << 10
        << QStringLiteral("site/hall 2") << QStringList();
    // Each bad value falls back to its own default and is told on its own, in the order of the
    // lines.
    QTest::newRow("out of range: one line each")
        << QByteArray("[Mqtt]\nPort=0\nQos=3\nQueueLimit=-5\n") << 1883 << 1 << 10000 << prefix
        << QStringList{QStringLiteral("2: Mqtt/Port=0 is not a number from 1 to 65535; 1883 is used"),
                       QStringLiteral("3: Mqtt/Qos=3 is not a number from 0 to 2; 1 is used"),
                       QStringLiteral("4: Mqtt/QueueLimit=-5 is not a number from 1 to 1000000; 10000 is used")};
    // The fallback for a bad port follows Tls as well, so 8883 is used here and named in the
    // message.
    QTest::newRow("text for a port with TLS")
        << QByteArray("[Mqtt]\nTls=true\nPort=mqtts\n") << 8883 << 1 << 10000 << prefix
        << QStringList{QStringLiteral("3: Mqtt/Port=mqtts is not a number from 1 to 65535; 8883 is used")};
    // In MQTT '+' and '#' are wildcards for subscribers and may not appear in a topic that is
    // published to.
    QTest::newRow("wildcard in the prefix")
        << QByteArray("[Mqtt]\nTopicPrefix=site/+\n") << 1883 << 1 << 10000 << prefix
        << QStringList{QStringLiteral("2: Mqtt/TopicPrefix=site/+ cannot start a topic (empty, a wildcard + "
                                      "or #, or a leading $); orvikdemo is used")};
}

void TestSettingsFile::mqttKeys()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, port);
    QFETCH(int, qos);
    QFETCH(int, queueLimit);
    QFETCH(QString, prefix);
    QFETCH(QStringList, problems);

    QVector<IniProblem> told;
    // Calls the reader without a file or a sink, so the problems arrive as IniProblem and the line
    // numbers are those in `ini`.
    const MqttSettings mqtt = MqttSettings::read(IniDocument(ini), told);
    QCOMPARE(int(mqtt.port), port);
    QCOMPARE(mqtt.qos, qos);
    QCOMPARE(mqtt.queueLimit, queueLimit);
    QCOMPARE(mqtt.topicPrefix, prefix);
    QCOMPARE(problemTexts(told), problems);
    // No row sets Enabled, so this checks that MQTT is off by default.
    QVERIFY(!mqtt.enabled);
    // The test fixes only the start of the default client ID.
    QVERIFY(mqtt.clientId.startsWith(QStringLiteral("orvikdemo-")));
}

void TestSettingsFile::secretKeepsFileToItsOwner_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("ownerOnly");

    // The quotes keep the ';' from starting a comment, and they must still be there after the file
    // is written.
    QTest::newRow("password") << QByteArray("[Mqtt]\nUsername=ovd\nPassword=\"p;w\"\n") << true;
    // A password that is being typed in is a password all the same.
    QTest::newRow("empty password") << QByteArray("[Mqtt]\nUsername=ovd\nPassword=\n") << true;
    // Without quotes the notation reads a list of two here. It has to count as a password all the
    // same.
    QTest::newRow("password with a comma") << QByteArray("[Mqtt]\nUsername=ovd\nPassword=sec,ret\n") << true;
    // Section and key differ in case from the ones that are read, yet the file still holds a
    // password.
    QTest::newRow("password in a section not read")
        << QByteArray("[MQTT]\nUsername=ovd\npassword=secret\n") << true;
    QTest::newRow("no password") << QByteArray("[Mqtt]\nEnabled=true\n") << false;
}

// Every way the program writes the file keeps a password to its owner; the
// password's line itself stays as written.
void TestSettingsFile::secretKeepsFileToItsOwner()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, ownerOnly);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    // The state before each step: group and others can read the file.
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions expected = ownerOnly
        ? QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
        : shared;
    const SettingsFile file(path);
    QString error;
    // The file is written anew for each step, so that one step's result cannot carry over to the
    // next.
    for (const char *step : {"save", "saveTag", "removeTag"}) {
        QFile plain(path);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write(ini);
        plain.close();
        // Rewriting a file leaves its mode as it is, so the narrower rights of the step before
        // have to be undone.
        QVERIFY(QFile::setPermissions(path, shared));
        // As a QByteArray it is compared by its text; two char pointers would be compared by
        // address.
        const QByteArray what(step);
        // An empty first argument of saveTag() adds a new entry. The last branch adds one first,
        // so that there is something to remove.
        if (what == "save")
            QVERIFY(file.save(file.load()));
        else if (what == "saveTag")
            QVERIFY2(file.saveTag(QString(), {QStringLiteral("1234"), QStringLiteral("Ok_LED-Green")}, error),
                     qPrintable(error));
        else
            QVERIFY2(file.saveTag(QString(), {QStringLiteral("1234"), QStringLiteral("Ok_LED-Green")}, error)
                         && file.removeTag(QStringLiteral("1234"), error),
                     qPrintable(error));
#ifndef Q_OS_WIN
        // Windows has no such mode bits: there the folder's ACL decides.
        QCOMPARE(QFileInfo(path).permissions(), expected);
#else
        Q_UNUSED(expected);
#endif
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Looks for everything below the section header as one piece, so the lines must stay
        // unchanged and next to each other.
        QVERIFY2(written.readAll().contains(ini.mid(ini.indexOf('\n') + 1)), step);
    }
}

// One tag change on a hand-written file: the expected files are written out
// in full, so every byte outside the entry is compared.
void TestSettingsFile::tagChangesTouchOnlyTheirLines_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("change"); // "set <previous UID>" or "remove"
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("after"); // new keys in QSettings' order

    // Has CRLF line ends, a comment behind a value, another between two entries and a foreign
    // section, all of which must survive a change.
    const QByteArray handWritten =
        "; my tags\r\n[Tags]\r\n1\\UID=AA\r\n1\\Action=One_BUZZ,0,5 ; loud\r\n"
        "2\\UID=BB\r\n2\\Action=Two_VIBR\r\n# third\r\n3\\UID=CC\r\n3\\Action=Three_LOCK\r\n"
        "size=3\r\n\r\n[GUI]\r\nx=1\r\n";

    // The new action contains commas and is therefore quoted. The UID is the same, so its line
    // stays.
    QTest::newRow("edit keeps the comment after the value")
        << handWritten << "set AA" << "AA" << "Uno_LED-Green,0,10"
        << QByteArray("; my tags\r\n[Tags]\r\n1\\UID=AA\r\n1\\Action=\"Uno_LED-Green,0,10\" ; loud\r\n"
                      "2\\UID=BB\r\n2\\Action=Two_VIBR\r\n# third\r\n3\\UID=CC\r\n3\\Action=Three_LOCK\r\n"
                      "size=3\r\n\r\n[GUI]\r\nx=1\r\n");
    // The action is passed in unchanged, so its line is not rewritten.
    QTest::newRow("edit of the UID")
        << handWritten << "set BB" << "B2" << "Two_VIBR"
        << QByteArray("; my tags\r\n[Tags]\r\n1\\UID=AA\r\n1\\Action=One_BUZZ,0,5 ; loud\r\n"
                      "2\\UID=B2\r\n2\\Action=Two_VIBR\r\n# third\r\n3\\UID=CC\r\n3\\Action=Three_LOCK\r\n"
                      "size=3\r\n\r\n[GUI]\r\nx=1\r\n");
    // Size goes from 3 to 4 in its own line. The new keys follow the last key of the section,
    // Action before UID, and the blank line stays behind them.
    QTest::newRow("new entry takes the next number")
        << handWritten << "set " << "DD" << "Four_BUZZ"
        << QByteArray("; my tags\r\n[Tags]\r\n1\\UID=AA\r\n1\\Action=One_BUZZ,0,5 ; loud\r\n"
                      "2\\UID=BB\r\n2\\Action=Two_VIBR\r\n# third\r\n3\\UID=CC\r\n3\\Action=Three_LOCK\r\n"
                      "size=4\r\n4\\Action=Four_BUZZ\r\n4\\UID=DD\r\n\r\n[GUI]\r\nx=1\r\n");
    // No entry has the UID "ZZ", so nothing is replaced and entry 2 is added. A file without a
    // size line does not get one.
    QTest::newRow("unknown previous UID adds")
        << QByteArray("[Tags]\n1\\UID=AA\n1\\Action=x\n") << "set ZZ" << "ZZ" << "z"
        << QByteArray("[Tags]\n1\\UID=AA\n1\\Action=x\n2\\Action=z\n2\\UID=ZZ\n");
    // The section is added at the end, separated by a blank line.
    QTest::newRow("new entry into a file without one")
        << QByteArray("[General]\nLogging=true\n") << "set " << "AA" << "a"
        << QByteArray("[General]\nLogging=true\n\n[Tags]\n1\\Action=a\n1\\UID=AA\n");
    // The lines of entry 2 go, entry 3 becomes 2 and size drops to 2. The comment "# third" stays
    // above the entry it was written for.
    QTest::newRow("remove from the middle renumbers the rest")
        << handWritten << "remove" << "BB" << ""
        << QByteArray("; my tags\r\n[Tags]\r\n1\\UID=AA\r\n1\\Action=One_BUZZ,0,5 ; loud\r\n"
                      "# third\r\n2\\UID=CC\r\n2\\Action=Three_LOCK\r\n"
                      "size=2\r\n\r\n[GUI]\r\nx=1\r\n");
    // Entry 4 stands behind the gap at 3 and is not in use. BB moves from 2 to 1 while 4 keeps its
    // number, so the gap, now at 2, still shuts it out.
    QTest::newRow("remove leaves an ignored entry ignored")
        << QByteArray("[Tags]\n1\\UID=AA\n2\\UID=BB\n4\\UID=DD\n") << "remove" << "AA" << ""
        << QByteArray("[Tags]\n1\\UID=BB\n4\\UID=DD\n");
    // The first character is written as UTF-8. The lone surrogate needs an escape, and B, a hex
    // digit, has to be escaped after it as \x42.
    QTest::newRow("UID beyond U+FFFF and with a lone surrogate")
        << QByteArray("[Tags]\n1\\UID=AA\n1\\Action=x\n") << "set " << QString::fromUtf8("\xF0\x9F\x98\x80") + QChar(0xD800) + "B" << "y"
        << QByteArray("[Tags]\n1\\UID=AA\n1\\Action=x\n2\\Action=y\n2\\UID=\xF0\x9F\x98\x80\\xd800\\x42\n");
    // Under [Tags\2] the line "UID=BB" cannot become entry 1. It is written as "1\UID" under a
    // [Tags] header put before it, and [Tags\2] is opened again after it so that the following
    // lines keep their section.
    QTest::newRow("remove moves up an entry written under a section of its own")
        << QByteArray("[Tags]\n1\\UID=AA\n1\\Action=a\n[Tags\\2]\nUID=BB ; mine\nAction=b\n") << "remove" << "AA" << ""
        << QByteArray("[Tags]\n[Tags\\2]\n[Tags]\n1\\UID=BB ; mine\n[Tags\\2]\n[Tags]\n1\\Action=b\n[Tags\\2]\n");
    // With the first line gone entirely, the mark would stand at the start of the file and be
    // taken for the file's own, which would change the key's name. An empty line is left to
    // prevent that.
    QTest::newRow("remove before a line that starts with a byte order mark")
        << QByteArray("Tags\\1\\UID=AA\n\xEF\xBB\xBFKey=1\n") << "remove" << "AA" << ""
        << QByteArray("\n\xEF\xBB\xBFKey=1\n");
    // Removing what is not there succeeds and leaves every byte in place.
    QTest::newRow("remove of an unknown UID")
        << handWritten << "remove" << "XX" << "" << handWritten;
    // Joined, the header's CR and the blank line's LF would read as one
    // CRLF, and the blank line would be gone.
    QTest::newRow("remove between a lone CR and a blank line")
        << QByteArray("[Tags]\r1\\UID=AA\n\nx=1\n") << "remove" << "AA" << ""
        << QByteArray("[Tags]\r\n\nx=1\n");
}

void TestSettingsFile::tagChangesTouchOnlyTheirLines()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, change);
    QFETCH(QString, uid);
    QFETCH(QString, action);
    QFETCH(QByteArray, after);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(before);
    file.close();

    const SettingsFile settings(path);
    QString error;
    // mid(4) cuts off "set ": "set AA" gives the previous UID "AA", and "set " gives an empty one,
    // which adds an entry.
    const bool ok = change == QLatin1String("remove")
        ? settings.removeTag(uid, error)
        : settings.saveTag(change.mid(4), TagEntry{uid, action}, error);
    QVERIFY2(ok, qPrintable(error));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), after);
    // The file equals `after` by now, so reading `after` shows that the written lines really mean
    // the new entry.
    if (change != QLatin1String("remove")) {
        const QVector<TagEntry> entries = SettingsFile::readTags(IniDocument(after)).entries;
        QVERIFY(std::any_of(entries.cbegin(), entries.cend(), [&](const TagEntry &entry) {
            return entry.uid == uid && entry.action == action;
        }));
    }
}

void TestSettingsFile::historyKeys()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Mixes values that are taken as they are with some that get adjusted: a negative number, a
    // driver in lower case, a quoted ';' and blanks around a name.
    file.write("[History]\nEnabled=false\nKeepDays=-3\nDriver=qpsql\nHost=/run/pg\nPort=5433\n"
               "Database=events\nUser=ovd\nPassword=\"s;cret\"\nServerName= dock 4 \n");
    file.close();
    // No sink is given, so the message about KeepDays goes out as a Qt warning, which does not
    // fail the slot.
    const HistorySettings history = HostSettings::load(SettingsFile(path)).history;
    QCOMPARE(history.enabled, false);
    // -3 is out of range and falls back to the default 0.
    QCOMPARE(history.keepDays, 0);
    // Qt's SQL drivers have names in capitals, so the text is brought to that form.
    QCOMPARE(history.driver, QStringLiteral("QPSQL"));
    QCOMPARE(history.host, QStringLiteral("/run/pg"));
    QCOMPARE(history.port, 5433);
    QCOMPARE(history.database, QStringLiteral("events"));
    QCOMPARE(history.user, QStringLiteral("ovd"));
    QCOMPARE(history.password, QStringLiteral("s;cret"));
    QCOMPARE(history.serverName, QStringLiteral("dock 4"));

    // A file that does not exist is no failure: all values are defaults.
    const HistorySettings defaults = HostSettings::load(SettingsFile(dir.filePath(QStringLiteral("none.ini")))).history;
    QCOMPARE(defaults.enabled, true);
    QCOMPARE(defaults.driver, QStringLiteral("QSQLITE"));
    QCOMPARE(defaults.file, QString());
    QCOMPARE(defaults.keepDays, 0);
}

void TestSettingsFile::passwordKeepsTheFileToItsOwner_data()
{
    QTest::addColumn<QByteArray>("history");
    QTest::addColumn<bool>("ownerOnly");
    QTest::newRow("password") << QByteArray("[History]\nPassword=secret\n") << true;
    // The key alone decides, not whether it has a value yet.
    QTest::newRow("empty password") << QByteArray("[History]\nPassword=\n") << true;
    QTest::newRow("password with a comma") << QByteArray("[History]\nPassword=sec,ret\n") << true;
    QTest::newRow("none") << QByteArray("[History]\nUser=ovd\n") << false;
}

// Every way the program writes the file keeps a password from other users.
void TestSettingsFile::passwordKeepsTheFileToItsOwner()
{
    QFETCH(QByteArray, history);
    QFETCH(bool, ownerOnly);
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    const SettingsFile settings(path);
    // Each way of writing starts from the same fresh file, because the one before may have
    // narrowed its rights.
    for (const QString &how : {QStringLiteral("save"), QStringLiteral("saveTag"), QStringLiteral("removeTag")}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Tags]\n1\\UID=A\n1\\Action=x\n" + history);
        file.close();
        // An existing file keeps its mode when it is rewritten, so the wide rights are set again
        // each time.
        QVERIFY(file.setPermissions(open));
        QString error;
        if (how == QLatin1String("save"))
            QVERIFY(settings.save(settings.load()));
        else if (how == QLatin1String("saveTag"))
            QVERIFY2(settings.saveTag(QString(), TagEntry{QStringLiteral("B"), QStringLiteral("y")}, error), qPrintable(error));
        else
            QVERIFY2(settings.removeTag(QStringLiteral("A"), error), qPrintable(error));
        // Drops the bits for the current user that Qt reports beside the owner's, but keeps the
        // remaining write bits and the owner's execute bit, so that rights added by mistake would
        // show.
        const QFileDevice::Permissions now = QFile(path).permissions()
            & (open | QFileDevice::WriteGroup | QFileDevice::WriteOther | QFileDevice::ExeOwner);
#ifndef Q_OS_WIN
        // Without a password the rights must stay exactly as they were set.
        QCOMPARE(now, ownerOnly ? owner : open);
#else
        Q_UNUSED(now);
        Q_UNUSED(owner);
#endif
        // The password line is the user's own, never rewritten.
        const QString written = QString::fromLatin1(history.mid(history.indexOf('=') + 1)).trimmed();
        // `written` is whatever follows the first '=', so for the row "none" it is the user name
        // "ovd". There the expected password is empty instead.
        QCOMPARE(HostSettings::load(SettingsFile(path)).history.password, ownerOnly ? written : QString());
    }
}

// Runs a whole load with a sink of its own and returns what was said in `told`. The folder is gone
// on return, so callers have just the settings and the lines.
HostSettings TestSettingsFile::loadTelling(const QByteArray &ini, QStringList &told)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    // QVERIFY returns without a value and cannot stand in a function that returns one, so a
    // failure here ends the program.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(ini);
    file.close();

    const StreamLines out;
    if (!out.stream())
        qFatal("cannot open a temporary file");
    MessageSink sink(out.stream());
    const HostSettings settings = HostSettings::load(SettingsFile(path, &sink));

    const QString at = QDir::toNativeSeparators(path) + QLatin1Char(':');
    told.clear();
    // Cuts off the path and its colon, so that "<path>:2: text" becomes "2: text". A line without
    // that start is kept whole and makes the comparison fail visibly.
    for (const QString &line : out.lines())
        told.append(line.startsWith(at) ? line.mid(at.size()) : line);
    return settings;
}

// Lets a table row name the member it is about. A row for another member needs an entry in this
// map first.
QVariant TestSettingsFile::field(const HostSettings &settings, const QString &name)
{
    const QHash<QString, QVariant> fields{
        {QStringLiteral("logging"), settings.general.logging},
        {QStringLiteral("windowMaximized"), settings.general.windowMaximized},
        {QStringLiteral("detailsVisible"), settings.general.detailsVisible},
        {QStringLiteral("mqtt.enabled"), settings.mqtt.enabled},
        {QStringLiteral("mqtt.tls"), settings.mqtt.tls},
        {QStringLiteral("mqtt.host"), settings.mqtt.host},
        {QStringLiteral("mqtt.username"), settings.mqtt.username},
        {QStringLiteral("mqtt.password"), settings.mqtt.password},
        {QStringLiteral("mqtt.caFile"), settings.mqtt.caFile},
        {QStringLiteral("history.enabled"), settings.history.enabled},
        {QStringLiteral("history.file"), settings.history.file},
        {QStringLiteral("history.serverName"), settings.history.serverName},
        {QStringLiteral("history.host"), settings.history.host},
        {QStringLiteral("history.database"), settings.history.database},
        {QStringLiteral("history.user"), settings.history.user},
        {QStringLiteral("history.password"), settings.history.password},
        {QStringLiteral("listenAddress"), settings.general.listenAddress},
    };
    // An unknown name would otherwise give an invalid value, which reads as false or as empty text
    // and could let a row pass by accident.
    if (!fields.contains(name))
        qFatal("no field %s", qPrintable(name));
    return fields.value(name);
}

// The notation reads unquoted commas as a list; a key that holds one text
// gets the text back, never an empty one.
void TestSettingsFile::singleTextKeys_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // The value reads as a list of two, and QVariant::toString() of such a list is empty. The
    // items have to be joined with commas again.
    QTest::newRow("Mqtt/Password with a comma")
        << QByteArray("[Mqtt]\nPassword=sec,ret\n") << "mqtt.password" << "sec,ret";
    QTest::newRow("Mqtt/Username with a comma")
        << QByteArray("[Mqtt]\nUsername=hall,2\n") << "mqtt.username" << "hall,2";
    // An empty text would bring in the default host, and the program would connect to the wrong
    // machine.
    QTest::newRow("Mqtt/Host with a comma is not localhost")
        << QByteArray("[Mqtt]\nHost=broker,lan\n") << "mqtt.host" << "broker,lan";
    QTest::newRow("Mqtt/CaFile with a comma")
        << QByteArray("[Mqtt]\nCaFile=/etc/ca,2.pem\n") << "mqtt.caFile" << "/etc/ca,2.pem";
    QTest::newRow("History/File with a comma")
        << QByteArray("[History]\nFile=events,2024.sqlite\n") << "history.file" << "events,2024.sqlite";
    // The blanks around an unquoted comma are lost when the items are read, so the joined text has
    // none. Within an item they stay.
    QTest::newRow("History/ServerName, blanks around the comma")
        << QByteArray("[History]\nServerName=dock 4 , hall 2\n") << "history.serverName" << "dock 4,hall 2";
    QTest::newRow("History/Host with a comma")
        << QByteArray("[History]\nHost=db,lan\n") << "history.host" << "db,lan";
    QTest::newRow("History/Database with a comma")
        << QByteArray("[History]\nDatabase=a,b\n") << "history.database" << "a,b";
    QTest::newRow("History/User with a comma")
        << QByteArray("[History]\nUser=a,b\n") << "history.user" << "a,b";
    // Read as the four items "", "sec", "ret" and "". The empty ones must be joined too, or the
    // outer commas would vanish.
    QTest::newRow("History/Password, commas at both ends")
        << QByteArray("[History]\nPassword=,sec,ret,\n") << "history.password" << ",sec,ret,";
    // The '@' starts an item here and must not be taken for a typed value.
    QTest::newRow("History/Password with an @ part")
        << QByteArray("[History]\nPassword=x,@y\n") << "history.password" << "x,@y";
    // Loading passes the text on as it is and does not judge whether it is an address.
    QTest::newRow("Listen.IpAddress with a comma")
        << QByteArray("Listen.IpAddress=::1,x\n") << "listenAddress" << "::1,x";
    // In quotes the comma is plain text, so both ways of writing the password give the same
    // result.
    QTest::newRow("quoted comma")
        << QByteArray("[Mqtt]\nPassword=\"sec,ret\"\n") << "mqtt.password" << "sec,ret";
}

void TestSettingsFile::singleTextKeys()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    QStringList told;
    const HostSettings settings = loadTelling(ini, told);
    // The local `field` hides the function of that name, hence this->.
    QCOMPARE(this->field(settings, field).toString(), expected);
    // A comma in a text is no mistake, so nothing may be told.
    QCOMPARE(told, QStringList());
}

void TestSettingsFile::flags_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("problems");

    // The words for a flag are read whatever their case, and these rows expect no message for
    // them.
    QTest::newRow("Logging=no") << QByteArray("Logging=no\n") << "logging" << false << QStringList();
    QTest::newRow("Logging=OFF") << QByteArray("Logging=OFF\n") << "logging" << false << QStringList();
    QTest::newRow("Logging=0") << QByteArray("Logging=0\n") << "logging" << false << QStringList();
    QTest::newRow("Logging=Yes") << QByteArray("Logging=Yes\n") << "logging" << true << QStringList();
    QTest::newRow("Logging=on, blanks around")
        << QByteArray("Logging =  on  \n") << "logging" << true << QStringList();
    QTest::newRow("Logging=TRUE") << QByteArray("Logging=TRUE\n") << "logging" << true << QStringList();
    QTest::newRow("Mqtt/Enabled=no") << QByteArray("[Mqtt]\nEnabled=no\n") << "mqtt.enabled" << false
                                     << QStringList();
    QTest::newRow("Mqtt/Tls=off") << QByteArray("[Mqtt]\nTls=off\n") << "mqtt.tls" << false << QStringList();
    QTest::newRow("History/Enabled=off")
        << QByteArray("[History]\nEnabled=off\n") << "history.enabled" << false << QStringList();
    QTest::newRow("GUI/EventDetails.Visible=no")
        << QByteArray("[GUI]\nEventDetails.Visible=no\n") << "detailsVisible" << false << QStringList();
    QTest::newRow("GUI/MainWindow.IsMaximized=1")
        << QByteArray("[GUI]\nMainWindow.IsMaximized=1\n") << "windowMaximized" << true << QStringList();

    // The common end of the messages below. Each row adds the default that is used instead.
    const QString words = QStringLiteral("is not one of true, false, yes, no, on, off, 1, 0");
    // A typing error leads to the key's own default, which is true here. Reading it as false would
    // quietly switch the history off.
    QTest::newRow("History/Enabled=ture: named, default")
        << QByteArray("[History]\nEnabled=ture\n") << "history.enabled" << true
        << QStringList{QStringLiteral("2: History/Enabled=ture %1; true is used").arg(words)};
    // Of the numbers only 0 and 1 count. QVariant's own conversion would take "2" as true.
    QTest::newRow("Logging=2: named, default")
        << QByteArray("Logging=2\n") << "logging" << false
        << QStringList{QStringLiteral("1: Logging=2 %1; false is used").arg(words)};
    // A key with nothing behind it is told as well, unlike a key that is absent.
    QTest::newRow("Mqtt/Enabled empty: named, default")
        << QByteArray("[Mqtt]\nEnabled=\n") << "mqtt.enabled" << false
        << QStringList{QStringLiteral("2: Mqtt/Enabled= %1; false is used").arg(words)};
    // The message shows the value as it was written, commas included.
    QTest::newRow("Mqtt/Tls as a list: named, default")
        << QByteArray("[Mqtt]\nTls=yes,no\n") << "mqtt.tls" << false
        << QStringList{QStringLiteral("2: Mqtt/Tls=yes,no %1; false is used").arg(words)};
    // The notation reads this as no value at all. The key is there nevertheless, so it is named
    // and not treated as absent.
    QTest::newRow("GUI/EventDetails.Visible=@Invalid(): named, default")
        << QByteArray("[GUI]\nEventDetails.Visible=@Invalid()\n") << "detailsVisible" << true
        << QStringList{QStringLiteral("2: GUI/EventDetails.Visible=@Invalid() %1; true is used").arg(words)};
}

void TestSettingsFile::flags()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(bool, expected);
    QFETCH(QStringList, problems);

    QStringList told;
    const HostSettings settings = loadTelling(ini, told);
    QCOMPARE(this->field(settings, field).toBool(), expected);
    QCOMPARE(told, problems);
}

// A flag that the program writes back keeps the user's word while its
// meaning stays, and gets Qt's word when it changes.
void TestSettingsFile::flagKeepsItsWordWhenSaved_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("logging"); // -1: as loaded
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("no stays no") << QByteArray("Logging=no\n") << -1 << QByteArray("Logging=no\n");
    // With the meaning unchanged, the whole line stays: blanks, spelling and comment.
    QTest::newRow("On stays On, comment kept")
        << QByteArray("Logging = On ; verbose\n") << -1 << QByteArray("Logging = On ; verbose\n");
    // The old word no longer fits, and the new one is "true", not "yes".
    QTest::newRow("no switched on") << QByteArray("Logging=no\n") << 1 << QByteArray("Logging=true\n");
    // "nope" has no meaning that could stay. It loads as the default false, and that is what the
    // save writes.
    QTest::newRow("typing error gets the default's word")
        << QByteArray("Logging=nope\n") << -1 << QByteArray("Logging=false\n");
}

void TestSettingsFile::flagKeepsItsWordWhenSaved()
{
    QFETCH(QByteArray, before);
    QFETCH(int, logging);
    QFETCH(QByteArray, line);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n" + before);
    file.close();

    // Keeps the message about "nope" out of the test's log.
    MessageSink quiet(nullptr);
    const SettingsFile settingsFile(path, &quiet);
    Settings settings = settingsFile.load();
    // With -1 the settings are saved just as they were loaded.
    if (logging >= 0)
        settings.logging = logging == 1;
    QVERIFY(settingsFile.save(settings));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray after = file.readAll();
    // Only the start is compared, because the save adds the program's other keys further down.
    QVERIFY2(after.startsWith("[General]\n" + line), after.constData());
    // In rows with -1 the expected flag follows from the line itself: among them only the one with
    // "On" is true.
    QCOMPARE(settingsFile.load().logging, logging >= 0 ? logging == 1 : line.contains("On"));
}

void TestSettingsFile::historyNumbers_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("keepDays");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("problems");

    QTest::newRow("in range") << QByteArray("[History]\nKeepDays=30\nPort=5433\n") << 30 << 5433
                              << QStringList();
    // Port 0 in this table means that none is set, which leaves the choice to the driver.
    QTest::newRow("blanks around") << QByteArray("[History]\nKeepDays= 7 \n") << 7 << 0 << QStringList();
    QTest::newRow("KeepDays=0 keeps all") << QByteArray("[History]\nKeepDays=0\n") << 0 << 0 << QStringList();
    // Only whole numbers are taken; 1.5 is not cut down to 1.
    QTest::newRow("KeepDays=1.5")
        << QByteArray("[History]\nKeepDays=1.5\n") << 0 << 0
        << QStringList{QStringLiteral("2: History/KeepDays=1.5 is not a number from 0 to 36500; 0 is used")};
    QTest::newRow("KeepDays=abc")
        << QByteArray("[History]\nKeepDays=abc\n") << 0 << 0
        << QStringList{QStringLiteral("2: History/KeepDays=abc is not a number from 0 to 36500; 0 is used")};
    QTest::newRow("KeepDays=-30")
        << QByteArray("[History]\nKeepDays=-30\n") << 0 << 0
        << QStringList{QStringLiteral("2: History/KeepDays=-30 is not a number from 0 to 36500; 0 is used")};
    // 4294967326 is 2^32 + 30. Cut to 32 bits it would look like a valid 30 and limit the history
    // to 30 days, so it has to be refused.
    QTest::newRow("KeepDays beyond int")
        << QByteArray("[History]\nKeepDays=4294967326\n") << 0 << 0
        << QStringList{QStringLiteral("2: History/KeepDays=4294967326 is not a number from 0 to 36500; 0 is used")};
    QTest::newRow("Port=abc")
        << QByteArray("[History]\nPort=abc\n") << 0 << 0
        << QStringList{QStringLiteral("2: History/Port=abc is not a number from 1 to 65535; the driver's default is used")};
    // Not wrapped as Listen.Port is, where 70000 becomes 4464: here the value is dropped.
    QTest::newRow("Port=70000")
        << QByteArray("[History]\nPort=70000\n") << 0 << 0
        << QStringList{QStringLiteral("2: History/Port=70000 is not a number from 1 to 65535; the driver's default is used")};
}

void TestSettingsFile::historyNumbers()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, keepDays);
    QFETCH(int, port);
    QFETCH(QStringList, problems);

    QStringList told;
    const HistorySettings history = loadTelling(ini, told).history;
    QCOMPARE(history.keepDays, keepDays);
    QCOMPARE(history.port, port);
    QCOMPARE(told, problems);
}

// What load() tells is one line whatever a value holds.
// A port that is no number listens on any free port, as one above 65535
// on its low 16 bits; neither goes unsaid.
void TestSettingsFile::listenPort_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("told"); // empty: nothing

    QTest::newRow("20002") << QByteArray("20002") << 20002 << "";
    // 0 is a valid setting, so unlike the rows below that also end up at 0 it is not told.
    QTest::newRow("0") << QByteArray("0") << 0 << "";
    // 70000 - 65536 = 4464: the low 16 bits are used, and the message names the result.
    QTest::newRow("70000")
        << QByteArray("70000") << 4464 << "2: Listen.Port=70000 is out of range; the port is taken modulo 65536: 4464";
    QTest::newRow("text") << QByteArray("abc") << 0 << "2: Listen.Port=abc is not a number; the port is 0, any free port";
    // A negative number counts as no number. It is not wrapped, which would make -1 the port
    // 65535.
    QTest::newRow("negative") << QByteArray("-1") << 0 << "2: Listen.Port=-1 is not a number; the port is 0, any free port";
    // The key is there without a value, which is told like any other text that is no number.
    QTest::newRow("empty") << QByteArray("") << 0 << "2: Listen.Port= is not a number; the port is 0, any free port";
}

void TestSettingsFile::listenPort()
{
    QFETCH(QByteArray, value);
    QFETCH(int, port);
    QFETCH(QString, told);

    QStringList lines;
    // The value goes on the second line, the number that the expected messages start with.
    const HostSettings settings = loadTelling("[General]\nListen.Port=" + value + "\n", lines);
    QCOMPARE(int(settings.general.listenPort), port);
    // Empty text in the table means no lines at all, not one empty line.
    QCOMPARE(lines, told.isEmpty() ? QStringList() : QStringList{told});
}

void TestSettingsFile::problemsAreOneLine_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("problem");

    // The file holds the escape \r, which reads as a carriage return between 1 and 2. The message
    // has to show it as \x0D.
    QTest::newRow("CR escape in a number")
        << QByteArray("[Mqtt]\nQos=1\\r2\n") << "2: Mqtt/Qos=1\\x0D2 is not a number from 0 to 2; 1 is used";
    // The escape \x1b ends at the bracket, which is no hex digit. Sent raw, ESC and "[31m" would
    // change the colour of a terminal.
    QTest::newRow("LF and ESC in a flag")
        << QByteArray("Logging=\\n\\x1b[31mtrue\n")
        << "1: Logging=\\x0A\\x1B[31mtrue is not one of true, false, yes, no, on, off, 1, 0; false is used";
    QTest::newRow("C1 and line separator in a number")
        << QByteArray("[History]\nKeepDays=\\x85\\x2028\n")
        << "2: History/KeepDays=\\x85\\u2028 is not a number from 0 to 36500; 0 is used";
    // "%0D" in a key is a carriage return, so the names of keys are made printable as well as
    // their values.
    QTest::newRow("escaped CR in a key")
        << QByteArray("[Extra]\nNo%0Dte=\"5\n")
        << "2: unmatched quote in the value of Extra/No\\x0Dte; it is read to the end of the line";
}

void TestSettingsFile::problemsAreOneLine()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, problem);

    QStringList told;
    loadTelling(ini, told);
    // The lines come from the stream, so a raw line break in a value would split the message and
    // make this list longer than one.
    QCOMPARE(told, QStringList{problem});
}

// Listen.AllowFrom as written, so that a value the notation reads as nothing
// ("," or "@Invalid()", or one that starts with ';') reaches the allow list,
// which lets nobody in for it.
void TestSettingsFile::allowFromAsWritten_data()
{
    QTest::addColumn<QByteArray>("ini");
    // The rows expect at most one element: the text as a whole, not yet taken apart into
    // addresses.
    QTest::addColumn<QStringList>("allowFrom");

    // The first four rows all give an empty list: a missing key, an empty value, blanks only and
    // empty quotes say nothing about who may connect.
    QTest::newRow("absent") << QByteArray("Logging=false\n") << QStringList();
    QTest::newRow("empty") << QByteArray("Listen.AllowFrom=\n") << QStringList();
    QTest::newRow("blanks") << QByteArray("Listen.AllowFrom=   \n") << QStringList();
    QTest::newRow("quoted empty") << QByteArray("Listen.AllowFrom=\"\"\n") << QStringList();
    QTest::newRow("quoted comma") << QByteArray("Listen.AllowFrom=\",\"\n") << QStringList{","};
    // Elsewhere this would be an empty value with a comment. Here the text is kept, so that it is
    // not mistaken for a list left empty.
    QTest::newRow("comment alone") << QByteArray("Listen.AllowFrom= ; office\n") << QStringList{"; office"};
    // The items are joined again with a bare comma, so the blank after it is lost.
    QTest::newRow("list") << QByteArray("Listen.AllowFrom=10.0.0.0/8, ::1\n") << QStringList{"10.0.0.0/8,::1"};
    QTest::newRow("blank separated") << QByteArray("Listen.AllowFrom=10.0.0.5 10.0.0.6\n")
                                     << QStringList{"10.0.0.5 10.0.0.6"};
    // Inside quotes the blank after the comma stays, and a comment behind the closing quote is
    // dropped as usual.
    QTest::newRow("quoted list, then a comment")
        << QByteArray("Listen.AllowFrom=\"10.0.0.5, ::1\" ; office\n") << QStringList{"10.0.0.5, ::1"};
    // The notation reads two empty items here. The comma is kept so that the value still differs
    // from an empty one.
    QTest::newRow("comma alone") << QByteArray("Listen.AllowFrom=,\n") << QStringList{","};
    QTest::newRow("semicolon first") << QByteArray("Listen.AllowFrom=;10.0.0.5\n") << QStringList{";10.0.0.5"};
    // Reads as no value in the notation, so the raw text is passed on in its place.
    QTest::newRow("@Invalid()") << QByteArray("Listen.AllowFrom=@Invalid()\n") << QStringList{"@Invalid()"};
    QTest::newRow("@Rect") << QByteArray("Listen.AllowFrom=@Rect(1 2 3 4)\n") << QStringList{"@Rect(1 2 3 4)"};
}

void TestSettingsFile::allowFromAsWritten()
{
    QFETCH(QByteArray, ini);
    QFETCH(QStringList, allowFrom);

    QStringList told;
    QCOMPARE(loadTelling(ini, told).general.allowFrom, allowFrom);
}

OVD_TEST_GUILESS_MAIN(TestSettingsFile)
#include "tst_settingsfile.moc"

#include "support/programrun.h"
#include "support/testmain.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

// Hand-written INI files run through the real program twice: whatever the
// program does not own comes out byte for byte, the second run changes
// nothing, and the settings below an odd line are read.
class TestHandEditedIni : public QObject
{
    Q_OBJECT

private slots:
    void twoRunsKeepTheFile_data();
    void twoRunsKeepTheFile();

private:
    static QList<QByteArray> lines(const QByteArray &text);
    static bool isProgramKey(const QByteArray &line);
    static bool isExampleLine(const QByteArray &line);
    static QString lostLine(const QList<QByteArray> &before, const QList<QByteArray> &after,
                            bool examplesMayBeAdded);
};

// Lines with their line breaks, so that CRLF counts.
QList<QByteArray> TestHandEditedIni::lines(const QByteArray &text)
{
    QList<QByteArray> result;
    int begin = 0;
    while (begin < text.size()) {
        int end = text.indexOf('\n', begin);
        end = end < 0 ? text.size() : end + 1;
        result.append(text.mid(begin, end - begin));
        begin = end;
    }
    return result;
}

// The keys whose lines the program writes at every exit.
bool TestHandEditedIni::isProgramKey(const QByteArray &line)
{
    static const QRegularExpression key(QStringLiteral(
        "^(Listen\\.IpAddress|Listen\\.Port|Logging|MainWindow\\.Geometry|MainWindow\\.IsMaximized|EventDetails\\.Visible"
        "|EventTable\\.ColWidth|EventTable\\.MaxRows)="));
    return key.match(QString::fromUtf8(line)).hasMatch();
}

// The example tags and the comment keys that go with them.
bool TestHandEditedIni::isExampleLine(const QByteArray &line)
{
    static const QRegularExpression example(
        QStringLiteral("^(\\d+\\\\UID=|\\d+\\\\Action=|size=7|[A-Za-z.]{11}=)"));
    return example.match(QString::fromUtf8(line)).hasMatch();
}

// The first line of `before` that `after` lost or moved, when only the
// program's keys, new section headers, blank lines and (when allowed) the
// examples may come in between; an empty text when none.
QString TestHandEditedIni::lostLine(const QList<QByteArray> &before,
                                    const QList<QByteArray> &after, bool examplesMayBeAdded)
{
    QList<QByteArray> kept;
    for (const QByteArray &line : before) {
        if (!isProgramKey(line))
            kept.append(line);
    }
    int next = 0;
    for (const QByteArray &line : after) {
        if (next < kept.size() && line == kept.at(next)) {
            ++next;
            continue;
        }
        const QByteArray bare = line.trimmed();
        const bool added = isProgramKey(line) || bare.isEmpty()
            || (bare.startsWith('[') && !before.contains(line))
            || (examplesMayBeAdded && isExampleLine(line));
        if (!added)
            return QStringLiteral("unexpected line %1").arg(QString::fromUtf8(line));
    }
    if (next < kept.size())
        return QStringLiteral("lost or moved: %1").arg(QString::fromUtf8(kept.at(next)));
    return QString();
}

void TestHandEditedIni::twoRunsKeepTheFile_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("examples");      // the example tags may be added
    QTest::addColumn<QStringList>("kept");   // lines the file holds after both runs
    QTest::addColumn<bool>("logs");          // the file switches logging on
    QTest::addColumn<QStringList>("told");   // each said once on stderr by the first run

    // Settings below the odd line that show whether it was read.
    const QByteArray below = "[GUI]\nEventTable.MaxRows=50\n\n[General]\nLogging=true\n";
    const QStringList maxRows{QStringLiteral("EventTable.MaxRows=50\n")};

    QTest::newRow("quote in a # comment")
        << "# for the 24\" monitor\n" + below << true << maxRows << true << QStringList();
    QTest::newRow("quote in an indented ; comment")
        << "  ; for the 24\" monitor\n" + below << true << maxRows << true << QStringList();
    QTest::newRow("quote in a value")
        << "[Extra]\nNote=5\" screen\n\n" + below << true << maxRows << true
        << QStringList{QStringLiteral("ovd.ini:2: unmatched quote")};
    QTest::newRow("quote in a section name")
        << "[Monitor 24\"]\nSize=large\n\n" + below << true << maxRows << true << QStringList();
    QTest::newRow("backslash ending a # comment")
        << "# folder C:\\temp\\\n" + below << true << maxRows << true << QStringList();
    QTest::newRow("backslash ending a ; comment, CRLF")
        << QByteArray("; folder C:\\temp\\\r\n[GUI]\r\nEventTable.MaxRows=50\r\n") << true
        << QStringList{QStringLiteral("EventTable.MaxRows=50\r\n")} << false << QStringList();
    QTest::newRow("backslash ending a value")
        << "[Extra]\nFolder=C:\\temp\\\n" + below << true << maxRows << true << QStringList();

    const QByteArray mine = "2\\UID=E2003412\n2\\Action=\"Mine_LED-Red,4,20\"\n";
    QTest::newRow("gap at index 1")
        << "[Tags]\n" + mine + "size=2\n\n" + below << false << maxRows << true
        << QStringList{QStringLiteral("ovd.ini:2: Tags entry 2 ignored")};
    QTest::newRow("empty first UID")
        << "[Tags]\n1\\UID=\n1\\Action=a_BUZZ\n" + mine + "size=2\n\n" + below << false << maxRows
        << true
        << QStringList{QStringLiteral("ovd.ini:2: Tags entry 1 ignored"),
                       QStringLiteral("ovd.ini:4: Tags entry 2 ignored")};
    QTest::newRow("size too small")
        << "[Tags]\n1\\UID=E2003411\n1\\Action=a_BUZZ\n" + mine + "size=1\n\n" + below << false
        << maxRows << true << QStringList();
    QTest::newRow("a user's [Comments] key")
        << "[Comments]\nTags.......=mine: UID then action\n\n" + below << true << maxRows << true
        << QStringList();

    QTest::newRow("negative window position")
        << QByteArray("[GUI]\nMainWindow.Geometry=@Rect(-1500 100 800 600)\n") << true
        << QStringList{QStringLiteral("MainWindow.Geometry=@Rect(-1500 100 800 600)\n")} << false
        << QStringList();
    QTest::newRow("zero window position")
        << QByteArray("[GUI]\nMainWindow.Geometry=@Rect(0 0 800 600)\n") << true
        << QStringList{QStringLiteral("MainWindow.Geometry=@Rect(0 0 800 600)\n")} << false
        << QStringList();
    QTest::newRow("port out of range")
        << QByteArray("[General]\nListen.Port=70000\n") << true
        << QStringList{QStringLiteral("Listen.Port=4464\n")} << false
        << QStringList{QStringLiteral("ovd.ini:2: Listen.Port=70000 is out of range; the port is taken modulo 65536: 4464")};
}

void TestHandEditedIni::twoRunsKeepTheFile()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, examples);
    QFETCH(QStringList, kept);
    QFETCH(bool, logs);
    QFETCH(QStringList, told);

    ProgramRun run;
    QFile file(run.configDir() + QStringLiteral("/ovd.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(ini), qint64(ini.size()));
    file.close();

    QByteArray saved[2];
    QByteArray stderrOfFirst;
    for (int i = 0; i < 2; ++i) {
        QVERIFY2(run.launch(), run.standardError().constData());
        QCOMPARE(run.terminate(), 0);
        if (i == 0)
            stderrOfFirst = run.standardError();
        QVERIFY(file.open(QIODevice::ReadOnly));
        saved[i] = file.readAll();
        file.close();
    }

    const QString lost = lostLine(lines(ini), lines(saved[0]), examples);
    QVERIFY2(lost.isEmpty(), qPrintable(lost + QStringLiteral("\n") + QString::fromUtf8(saved[0])));
    QCOMPARE(saved[1], saved[0]);

    // A section the file has is not written a second time.
    for (const QByteArray &line : lines(saved[0])) {
        if (line.startsWith('['))
            QVERIFY2(saved[0].count(line) == 1, line.constData());
    }
    for (const QString &line : kept)
        QVERIFY2(lines(saved[0]).contains(line.toUtf8()), qPrintable(line));
    if (logs)
        QVERIFY2(run.logCount(QStringLiteral("SRV: Start listening")) >= 1, "Logging=true was not read");
    for (const QString &text : told)
        QVERIFY2(stderrOfFirst.count(text.toUtf8()) == 1, stderrOfFirst.constData());
}

OVD_TEST_GUILESS_MAIN(TestHandEditedIni)
#include "tst_handeditedini.moc"

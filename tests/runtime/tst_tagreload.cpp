/*
 * Writes an ini file with the row's tags, runs TagReload::reload() on a table that already holds
 * an entry, and compares both results: the returned report lines and the table's content. The
 * first line is a summary with path and count, and the problems follow it. Rows with unusable
 * entries still expect the table to be replaced.
 */
#include "runtime/settingsfile.h"
#include "stores/tagactiontable.h"
#include "runtime/tagreload.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

// A reload reads the file again, replaces the whole table and says what it
// took and what it could not use.
class TestTagReload : public QObject
{
    Q_OBJECT

private slots:
    void reload_data();
    void reload();
};

void TestTagReload::reload_data()
{
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QStringList>("problems"); // after the first line, "<path>:" cut off
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("lookupOfAB");

    QTest::newRow("two entries")
        << "1\\UID=AB\n1\\Action=Ok_LED-Green,0,10\n2\\UID=CD\n2\\Action=Cd_BUZZ\nsize=2\n"
        << QStringList() << 2 << "Ok_LED-Green,0,10";
    // Three entries give a count of 2, because the later AB replaces the action of the first. The
    // problem of entry 1 is still reported, although its action is no longer the one looked up.
    QTest::newRow("no '_', empty action, a UID twice")
        << "1\\UID=AB\n1\\Action=Hello\n2\\UID=CD\n2\\Action=\n3\\UID=AB\n3\\Action=Last_VIBR\nsize=3\n"
        << QStringList{ "Tags entry 1 (UID AB) gives no answer: its action has no '_'",
                        "Tags entry 2 (UID CD) has no action: the UNKNOWN entry answers" }
        << 2 << "Last_VIBR";
    QTest::newRow("gap after entry 1")
        << "1\\UID=AB\n1\\Action=Hello\n3\\UID=EF\n3\\Action=Ef_BUZZ\nsize=3\n"
        << QStringList{ "7: Tags entry 3 ignored: the entries end at entry 2, which is missing",
                        "Tags entry 1 (UID AB) gives no answer: its action has no '_'" }
        << 1 << "Hello";
    QTest::newRow("no tags: the old content goes") << "" << QStringList() << 0 << "";
}

void TestTagReload::reload()
{
    QFETCH(QString, tags);
    QFETCH(QStringList, problems);
    QFETCH(int, count);
    QFETCH(QString, lookupOfAB);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ovd.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[General]\nLogging=false\n\n[Tags]\n%1").arg(tags).toUtf8());
    file.close();

    TagActionTable table;
    table.insert(QStringLiteral("OLD"), QStringLiteral("Old_BUZZ"));
    QStringList lines = TagReload::reload(SettingsFile(path), table);

    QCOMPARE(lines.value(0), QStringLiteral("Tags reloaded from %1: %2 entries")
                                 .arg(QDir::toNativeSeparators(path)).arg(count));
    // value(0) yields an empty string for an empty list, so the comparison above ends the test
    // before removeFirst() could run on nothing.
    lines.removeFirst();
    for (QString &line : lines)
        line.remove(QDir::toNativeSeparators(path) + QLatin1Char(':'));
    QCOMPARE(lines, problems);
    QCOMPARE(table.count(), count);
    QCOMPARE(table.lookup(QStringLiteral("OLD")), QString());
    QCOMPARE(table.lookup(QStringLiteral("AB")), lookupOfAB);
}

OVD_TEST_GUILESS_MAIN(TestTagReload)
#include "tst_tagreload.moc"

#include "runtime/settingsfilewatcher.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// Edits by someone else are seen however they are saved, also in a file
// and folders that do not exist yet when the program starts.
class TestSettingsFileWatcher : public QObject
{
    Q_OBJECT

private slots:
    void seesEdits_data();
    void seesEdits();
    void ownSaveIsNoChange();

private:
    static bool write(const QString &path, const QByteArray &text);
};

bool TestSettingsFileWatcher::write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

void TestSettingsFileWatcher::seesEdits_data()
{
    QTest::addColumn<QString>("folder");  // below the temporary folder; made by the "user"
    QTest::addColumn<bool>("existsAtStart");
    QTest::addColumn<bool>("byRename");

    QTest::newRow("in place") << QString() << true << false;
    QTest::newRow("renamed over") << QString() << true << true;
    QTest::newRow("file made later") << QString() << false << false;
    QTest::newRow("folder made later") << QStringLiteral("veltra/OrvikDemo") << false << false;
    QTest::newRow("folder made later, renamed in") << QStringLiteral("veltra/OrvikDemo") << false << true;
}

void TestSettingsFileWatcher::seesEdits()
{
    QFETCH(QString, folder);
    QFETCH(bool, existsAtStart);
    QFETCH(bool, byRename);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString base = folder.isEmpty() ? dir.path() : dir.filePath(folder);
    const QString path = base + QStringLiteral("/ovd.ini");
    if (existsAtStart)
        QVERIFY(write(path, "[General]\nLogging=false\n"));

    SettingsFileWatcher watcher(path);
    QSignalSpy changed(&watcher, &SettingsFileWatcher::changed);

    QVERIFY(QDir().mkpath(base));
    const QByteArray edited = "[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n";
    if (byRename) {
        // A new file renamed over the old one, on every platform.
        QSaveFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(edited), qint64(edited.size()));
        QVERIFY2(file.commit(), qPrintable(file.errorString()));
    } else {
        QVERIFY(write(path, edited));
    }
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);

    // And the next edit as well, on the file now watched.
    QVERIFY(write(path, edited + "2\\UID=654321\n"));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, 10000);
}

void TestSettingsFileWatcher::ownSaveIsNoChange()
{
    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("sub/ovd.ini"));
    SettingsFileWatcher watcher(path);
    QSignalSpy changed(&watcher, &SettingsFileWatcher::changed);

    // The program's own first save makes the folder and the file.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    QVERIFY(write(path, "[General]\nLogging=true\n"));
    watcher.acceptCurrent();
    // Someone else's edit after it is seen; had the own save counted, it
    // would have come first.
    QVERIFY(write(path, "[General]\nLogging=false\n"));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
}

OVD_TEST_GUILESS_MAIN(TestSettingsFileWatcher)
#include "tst_settingsfilewatcher.moc"

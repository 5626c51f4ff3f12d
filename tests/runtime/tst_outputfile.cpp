/*
 * Checks OutputFile on real files in a temporary folder. open() has to turn down a protected file
 * under other names too, and without touching it. New content replaces the old with commit(); an
 * object that goes away before that leaves the old file and nothing beside it. refuse() comes
 * before open(), and failures are returned as false with a text in the argument.
 */
#include "runtime/outputfile.h"
#include "support/testmain.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// What the programs' own tests do not reach: a refused file by another
// name, and a replaced file that a failed write leaves as it was.
class TestOutputFile : public QObject
{
    Q_OBJECT

private slots:
    void refusesEveryNameOfAFile_data();
    void refusesEveryNameOfAFile();
    void uncommittedLeavesTheOldFile();
    void missingFolderCreatesNothing();

private:
    QByteArray contents(const QString &path) const;
};

// A file that cannot be opened also gives empty bytes, so comparing with a text that is not empty
// shows that the file exists as well.
QByteArray TestOutputFile::contents(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestOutputFile::refusesEveryNameOfAFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("the same name") << "kept.db";
    // The folder "sub" has to exist for this path to resolve, so the slot creates it.
    QTest::newRow("through the folder's ..") << "sub/../kept.db";
    QTest::newRow("a symbolic link") << "symlink";
    // A hard link is no link to follow: its path differs for good, and only the identity of the
    // file shows that it is the same.
    QTest::newRow("a hard link") << "hardlink";
    // There is no file yet to compare with, so the name has to be enough.
    QTest::newRow("a companion that does not exist yet") << "kept.db-wal";
}

void TestOutputFile::refusesEveryNameOfAFile()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString kept = dir.filePath(QStringLiteral("kept.db"));
    QFile file(kept);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("precious");
    file.close();
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    QVERIFY(QFile::link(kept, dir.filePath(QStringLiteral("symlink"))));
    // The system call is used because QFile::link() makes symbolic links here.
    QCOMPARE(::link(QFile::encodeName(kept).constData(), QFile::encodeName(dir.filePath(QStringLiteral("hardlink"))).constData()), 0);

    OutputFile out(dir.filePath(name));
    // The text given here ends up behind "that is " in the error.
    out.refuse({kept, kept + QStringLiteral("-wal")}, QStringLiteral("the file being read"));
    QString error;
    QVERIFY(!out.open(error));
    QVERIFY2(error == QStringLiteral("that is the file being read"), qPrintable(error));
    QCOMPARE(contents(kept), QByteArray("precious"));
    // A refused open() must not have created the companion either.
    QVERIFY(!QFile::exists(kept + QStringLiteral("-wal")));
}

void TestOutputFile::uncommittedLeavesTheOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    {
        // The inner scope ends without commit(), so the destructor has to throw "half" away.
        OutputFile out(path);
        QString error;
        QVERIFY2(out.open(error), qPrintable(error));
        // The rest of the slot relies on this: written in place, "half" would already have
        // replaced "old".
        QVERIFY(!out.writesInPlace());
        out.device().write("half");
    }
    QCOMPARE(contents(path), QByteArray("old"));
    // Lists every plain file in the folder, so a leftover temporary file would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"out.csv"});

    OutputFile out(path);
    QString error;
    QVERIFY(out.open(error));
    out.device().write("new");
    QVERIFY2(out.commit(error), qPrintable(error));
    QCOMPARE(contents(path), QByteArray("new"));
}

void TestOutputFile::missingFolderCreatesNothing()
{
    QTemporaryDir dir;
    OutputFile out(dir.filePath(QStringLiteral("no/such/out.csv")));
    QString error;
    QVERIFY(!out.open(error));
    QVERIFY(!error.isEmpty());
    // Not even the first missing folder of the path may appear.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("no"))));
}

OVD_TEST_GUILESS_MAIN(TestOutputFile)
#include "tst_outputfile.moc"

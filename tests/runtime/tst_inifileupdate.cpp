#include "inidocument.h"
#include "inifileupdate.h"
#include "testmain.h"


class TestIniFileUpdate : public QObject
{
    Q_OBJECT

private slots:
    void merged_data();
    void merged();

private:
    static QVariantMap readBack(const QByteArray &text);
};

// Every key with its value as the settings file reads `text`.
QVariantMap TestIniFileUpdate::readBack(const QByteArray &text)
{
    const IniDocument ini(text);
    QVariantMap values;
    for (const QString &key : ini.keys())
        values.insert(key, ini.value(key));
    return values;
}

void TestIniFileUpdate::merged_data()
{
    QTest::addColumn<QByteArray>("original");
    QTest::addColumn<QByteArray>("rendered"); // as QSettings writes it
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("empty file")
        << QByteArray() << QByteArray("[General]\nA=1\n\n[GUI]\nB=2\n")
        << QByteArray("[General]\nA=1\n\n[GUI]\nB=2\n");
    // Every entry is one line: neither a quote nor a backslash carries it on.
    QTest::newRow("quote left open in a value")
        << QByteArray("[GUI]\nA=\"one ; x\ntwo\"\nB=1\n") << QByteArray("[GUI]\nA=x\nB=y\n")
        << QByteArray("[GUI]\nA=x\ntwo\"\nB=y\n");
    QTest::newRow("backslash before the line break")
        << QByteArray("[GUI]\r\nA=one\\\r\nB=1\r\n") << QByteArray("[GUI]\nA=x\nB=y\n")
        << QByteArray("[GUI]\r\nA=x\r\nB=y\r\n");
    QTest::newRow("quote and backslash in comment lines")
        << QByteArray("# 24\" screen\n  ; C:\\temp\\\n[GUI]\n#A=1\nA=1\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("# 24\" screen\n  ; C:\\temp\\\n[GUI]\n#A=1\nA=x\n");
    QTest::newRow("quote in a section name")
        << QByteArray("[Screen 24\"]\nA=1\n[GUI]\nA=1\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("[Screen 24\"]\nA=1\n[GUI]\nA=x\n");
    QTest::newRow("comment after the value, ';' in quotes")
        << QByteArray("[GUI]\nA=\"o;d\"  ; was 3\nB=1;2\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("[GUI]\nA=x  ; was 3\nB=1;2\n");
    QTest::newRow("key of a section written in [General]")
        << QByteArray("[General]\nGUI\\A=1\nGUI/B = 2\n") << QByteArray("[GUI]\nA=x\nB=y\n")
        << QByteArray("[General]\nGUI\\A=x\nGUI\\B=y\n");
    QTest::newRow("header in another case, escaped key, comment after the header")
        << QByteArray("[general] ; top\nA%2eb=1\n") << QByteArray("[General]\nA.b=x\n")
        << QByteArray("[general] ; top\nA.b=x\n");
    QTest::newRow("[%General] is a group, not the top level")
        << QByteArray("[%General]\nA=1\n") << QByteArray("[General]\nA=x\n")
        << QByteArray("[%General]\nA=1\n\n[General]\nA=x\n");
    QTest::newRow("keys before the first header are [General]")
        << QByteArray("; top\nA=1\n\n[GUI]\nB=1\n") << QByteArray("[General]\nA=x\nC=z\n")
        << QByteArray("; top\nA=x\nC=z\n\n[GUI]\nB=1\n");
    QTest::newRow("only comments before the first header")
        << QByteArray("; top\n[GUI]\nB=1\n") << QByteArray("[General]\nA=x\n")
        << QByteArray("; top\n[GUI]\nB=1\n\n[General]\nA=x\n");
    QTest::newRow("new key after the last key, before comments and blank lines")
        << QByteArray("[GUI]\nA=1\n; about Tags\n\n[Tags]\nsize=0\n") << QByteArray("[GUI]\nC=3\n")
        << QByteArray("[GUI]\nA=1\nC=3\n; about Tags\n\n[Tags]\nsize=0\n");
    QTest::newRow("section with a header only")
        << QByteArray("[GUI]\n; none yet\n\n[Tags]\nsize=0\n") << QByteArray("[GUI]\nA=1\n")
        << QByteArray("[GUI]\nA=1\n; none yet\n\n[Tags]\nsize=0\n");
    QTest::newRow("section twice, key in both")
        << QByteArray("[GUI]\nA=1\nB=1\n\n[Tags]\nsize=0\n\n[GUI]\nA=2\n")
        << QByteArray("[GUI]\nA=x\nC=z\n")
        << QByteArray("[GUI]\nA=x\nB=1\n\n[Tags]\nsize=0\n\n[GUI]\nA=x\nC=z\n");
    QTest::newRow("no line break at the end")
        << QByteArray("[GUI]\nA=1") << QByteArray("[GUI]\nB=2\n\n[Tags]\nsize=0\n")
        << QByteArray("[GUI]\nA=1\nB=2\n\n[Tags]\nsize=0\n");
    QTest::newRow("set key last, no line break at the end")
        << QByteArray("[GUI]\nA=1") << QByteArray("[GUI]\nA=2\n") << QByteArray("[GUI]\nA=2");
    QTest::newRow("blank line at the end")
        << QByteArray("[GUI]\nA=1\n\n") << QByteArray("[Tags]\nsize=0\n")
        << QByteArray("[GUI]\nA=1\n\n[Tags]\nsize=0\n");
    QTest::newRow("byte order mark")
        << QByteArray("\xEF\xBB\xBF[GUI]\nA=1\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("\xEF\xBB\xBF[GUI]\nA=x\n");
#ifndef Q_OS_WIN
    QTest::newRow("key in another case is another key")
        << QByteArray("[GUI]\na=1\n") << QByteArray("[GUI]\nA=x\n") << QByteArray("[GUI]\na=1\nA=x\n");
#endif
}

void TestIniFileUpdate::merged()
{
    QFETCH(QByteArray, original);
    QFETCH(QByteArray, rendered);
    QFETCH(QByteArray, expected);

    const QByteArray result = IniFileUpdate::merged(original, rendered);
    QCOMPARE(result, expected);

    // The reader sees the original with the rendered values laid over it.
    QVariantMap values = readBack(original);
    const QVariantMap updates = readBack(rendered);
    QVERIFY(!updates.isEmpty());
    for (auto i = updates.constBegin(); i != updates.constEnd(); ++i)
        values.insert(i.key(), i.value());
    QCOMPARE(readBack(result), values);
}

OVD_TEST_GUILESS_MAIN(TestIniFileUpdate)
#include "tst_inifileupdate.moc"

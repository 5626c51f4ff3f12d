/*
 * Checks the two steps of updating an INI file: rendered() turns a map of values into text, and
 * merged() lays such text over an existing file while the other lines stay. The merge table gives
 * whole files byte for byte, and readBack() then confirms through IniDocument that a reader sees
 * the old values overlaid with the new. The rendering is compared with a file that QSettings wrote
 * from the same map. Texts that QSettings would lose are compared with a fixed line and read back
 * instead.
 */
#include "runtime/inidocument.h"
#include "runtime/inifileupdate.h"
#include "support/testmain.h"

#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryDir>


class TestIniFileUpdate : public QObject
{
    Q_OBJECT

private slots:
    void merged_data();
    void merged();
    void renderedAsQSettingsWrites_data();
    void renderedAsQSettingsWrites();
    void renderedReadsBack_data();
    void renderedReadsBack();

private:
    static QVariantMap readBack(const QByteArray &text);
};

// Every key with its value as the settings file reads `text`.
QVariantMap TestIniFileUpdate::readBack(const QByteArray &text)
{
    // A map keeps one value per key in sorted order, so two files compare equal whatever the order
    // of their lines.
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

    // With nothing to keep, the result is the rendered text itself.
    QTest::newRow("empty file")
        << QByteArray() << QByteArray("[General]\nA=1\n\n[GUI]\nB=2\n")
        << QByteArray("[General]\nA=1\n\n[GUI]\nB=2\n");
    // Every entry is one line: neither a quote nor a backslash carries it on.
    QTest::newRow("quote left open in a value")
        << QByteArray("[GUI]\nA=\"one ; x\ntwo\"\nB=1\n") << QByteArray("[GUI]\nA=x\nB=y\n")
        << QByteArray("[GUI]\nA=x\ntwo\"\nB=y\n");
    // The backslash goes with the old value. The rendered text has LF, yet the lines keep the CRLF
    // of the original.
    QTest::newRow("backslash before the line break")
        << QByteArray("[GUI]\r\nA=one\\\r\nB=1\r\n") << QByteArray("[GUI]\nA=x\nB=y\n")
        << QByteArray("[GUI]\r\nA=x\r\nB=y\r\n");
    // "#A=1" is a comment and stays; the entry below it is the one that changes.
    QTest::newRow("quote and backslash in comment lines")
        << QByteArray("# 24\" screen\n  ; C:\\temp\\\n[GUI]\n#A=1\nA=1\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("# 24\" screen\n  ; C:\\temp\\\n[GUI]\n#A=1\nA=x\n");
    // The header ends at its bracket in spite of the odd quote, so the A below it belongs to
    // another section and is left alone.
    QTest::newRow("quote in a section name")
        << QByteArray("[Screen 24\"]\nA=1\n[GUI]\nA=1\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("[Screen 24\"]\nA=1\n[GUI]\nA=x\n");
    // The ';' inside the quotes is part of the value. The replaced part ends at the closing quote,
    // so the two blanks and the comment stay.
    QTest::newRow("comment after the value, ';' in quotes")
        << QByteArray("[GUI]\nA=\"o;d\"  ; was 3\nB=1;2\n") << QByteArray("[GUI]\nA=x\n")
        << QByteArray("[GUI]\nA=x  ; was 3\nB=1;2\n");
    // "GUI\A" at the top level is the same key as A under [GUI], so it is changed in place and no
    // [GUI] section is added. The changed line is written anew: "GUI/B = 2" becomes "GUI\B=y".
    QTest::newRow("key of a section written in [General]")
        << QByteArray("[General]\nGUI\\A=1\nGUI/B = 2\n") << QByteArray("[GUI]\nA=x\nB=y\n")
        << QByteArray("[General]\nGUI\\A=x\nGUI\\B=y\n");
    // "%2e" is an escaped dot, so the line is found as A.b and written back in the plain form.
    QTest::newRow("header in another case, escaped key, comment after the header")
        << QByteArray("[general] ; top\nA%2eb=1\n") << QByteArray("[General]\nA.b=x\n")
        << QByteArray("[general] ; top\nA.b=x\n");
    // QSettings writes [%General] for a group that is really called General. The key A of the top
    // level is therefore new and gets a section at the end.
    QTest::newRow("[%General] is a group, not the top level")
        << QByteArray("[%General]\nA=1\n") << QByteArray("[General]\nA=x\n")
        << QByteArray("[%General]\nA=1\n\n[General]\nA=x\n");
    // The new key C joins the keys at the top, before the blank line, and needs no [General]
    // header.
    QTest::newRow("keys before the first header are [General]")
        << QByteArray("; top\nA=1\n\n[GUI]\nB=1\n") << QByteArray("[General]\nA=x\nC=z\n")
        << QByteArray("; top\nA=x\nC=z\n\n[GUI]\nB=1\n");
    // A comment alone does not make a top section, so [General] is added at the end, after a blank
    // line.
    QTest::newRow("only comments before the first header")
        << QByteArray("; top\n[GUI]\nB=1\n") << QByteArray("[General]\nA=x\n")
        << QByteArray("; top\n[GUI]\nB=1\n\n[General]\nA=x\n");
    // Going in straight after A=1 keeps "; about Tags" next to the section it describes.
    QTest::newRow("new key after the last key, before comments and blank lines")
        << QByteArray("[GUI]\nA=1\n; about Tags\n\n[Tags]\nsize=0\n") << QByteArray("[GUI]\nC=3\n")
        << QByteArray("[GUI]\nA=1\nC=3\n; about Tags\n\n[Tags]\nsize=0\n");
    // Without any key to follow, the new one goes directly below the header.
    QTest::newRow("section with a header only")
        << QByteArray("[GUI]\n; none yet\n\n[Tags]\nsize=0\n") << QByteArray("[GUI]\nA=1\n")
        << QByteArray("[GUI]\nA=1\n; none yet\n\n[Tags]\nsize=0\n");
    // Both copies of A are set, so neither keeps an old value. The new key C goes to the last copy
    // of the section, after its last key.
    QTest::newRow("section twice, key in both")
        << QByteArray("[GUI]\nA=1\nB=1\n\n[Tags]\nsize=0\n\n[GUI]\nA=2\n")
        << QByteArray("[GUI]\nA=x\nC=z\n")
        << QByteArray("[GUI]\nA=x\nB=1\n\n[Tags]\nsize=0\n\n[GUI]\nA=x\nC=z\n");
    // A line break has to be put after "A=1" first, or the new key would run on in the same line.
    QTest::newRow("no line break at the end")
        << QByteArray("[GUI]\nA=1") << QByteArray("[GUI]\nB=2\n\n[Tags]\nsize=0\n")
        << QByteArray("[GUI]\nA=1\nB=2\n\n[Tags]\nsize=0\n");
    // Just the value is exchanged, so the file still ends without a line break.
    QTest::newRow("set key last, no line break at the end")
        << QByteArray("[GUI]\nA=1") << QByteArray("[GUI]\nA=2\n") << QByteArray("[GUI]\nA=2");
    // The blank line that is there already serves as the separator; a second one is not added.
    QTest::newRow("blank line at the end")
        << QByteArray("[GUI]\nA=1\n\n") << QByteArray("[Tags]\nsize=0\n")
        << QByteArray("[GUI]\nA=1\n\n[Tags]\nsize=0\n");
    // The mark stands before the bracket: it has to be skipped to recognize the header and must
    // stay at the very start.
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
    // Had the rendered text read as nothing, the comparison below would merely compare the
    // original with itself.
    QVERIFY(!updates.isEmpty());
    // insert() replaces the value of a key that exists, so the rendered value wins.
    for (auto i = updates.constBegin(); i != updates.constEnd(); ++i)
        values.insert(i.key(), i.value());
    QCOMPARE(readBack(result), values);
}

void TestIniFileUpdate::renderedAsQSettingsWrites_data()
{
    QTest::addColumn<QVariantMap>("values");

    // The map sorts keys as text, which puts Tags/10 before Tags/2, and keys without a group go to
    // [General]. The rendering has to give the same order as QSettings.
    QTest::newRow("the settings' own keys")
        << QVariantMap{{"Logging", true}, {"Listen.Port", 20002}, {"Listen.IpAddress", "0.0.0.0"},
                       {"GUI/MainWindow.Geometry", QRect(-1500, 2, 800, 600)},
                       {"GUI/EventTable.ColWidth", QVariantList{200, 100, 80}},
                       {"Tags/size", 11}, {"Tags/1/UID", "E2"}, {"Tags/10/Action", "x"},
                       {"Tags/2/UID", "F"}, {"Comments/b key", "x=y"}, {"Comments/A", "#z;"}};
    // Only the first part of a key names the section: "a/b/c" is the key "b\c" under [a]. Blanks,
    // '%' and non-ASCII letters in names are escaped.
    QTest::newRow("sections, nested keys, escaped names")
        << QVariantMap{{"Zeta/a", 1}, {"a/b/c", 2}, {"Sp ace/%x", "v"}, {"St\u00e4tte/\u4e2d", "w"}};
    // A hex digit after a \x escape would be read as part of the number, so it has to be escaped
    // too. The split literals avoid the same effect in C++, and the length 7 is given because the
    // text contains NULs.
    QTest::newRow("quotes, escapes and digits after them")
        << QVariantMap{{"G/a", " lead"}, {"G/b", "tail "}, {"G/c", "a,b"}, {"G/d", "q\"\\"},
                       {"G/e", QString("a\x01" "b9")}, {"G/f", "\t\n\r\a\b\f\v"}, {"G/g", "@x"},
                       {"G/h", QString::fromLatin1("B\0\0" "1=C)", 7)}, {"G/i", QString(QChar(0xFEFF)) + "\x7f\u0085"},
                       {"G/j", ""}, {"G/k", QSize(3, 4)}, {"G/l", QPoint(-3, 4)}, {"G/m", QString("\x1f" "F")}};
    // The comma in "a, b" belongs to an item, so the item needs quotes. QSettings writes a list
    // without items as @Invalid().
    QTest::newRow("lists") << QVariantMap{{"L/a", QStringList{"a, b", " c"}}, {"L/b", QStringList{}}};
}

// QSettings' own file is the independent source for every text it keeps.
void TestIniFileUpdate::renderedAsQSettingsWrites()
{
    QFETCH(QVariantMap, values);

    QTemporaryDir dir;
    QVERIFY2(dir.isValid(), qPrintable(dir.errorString()));
    const QString path = dir.filePath(QStringLiteral("qt.ini"));
    {
        // Leaves its scope before the file is read, because the destructor writes what is still
        // pending.
        QSettings settings(path, QSettings::IniFormat);
        // Without a codec Qt 5 writes non-ASCII characters as \x escapes, and the bytes would
        // differ.
        settings.setIniCodec("UTF-8");
        for (auto i = values.constBegin(); i != values.constEnd(); ++i)
            settings.setValue(i.key(), i.value());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(IniFileUpdate::rendered(values), file.readAll());
}

// Where QSettings drops text (it writes a character beyond U+FFFF and a
// lone surrogate as nothing), the rendering keeps it.
void TestIniFileUpdate::renderedReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("beyond U+FFFF")
        << QString::fromUtf8("x\xF0\x9F\x98\x80y") << QByteArray("k=x\xF0\x9F\x98\x80y");
    // A lone surrogate has no UTF-8 form and is written as an escape. The "a" after it is a hex
    // digit and would extend the number to d800a, so it becomes \x61.
    QTest::newRow("lone high surrogate before a hex digit")
        << QString(QChar(0xD800)) + "a" << QByteArray("k=\\xd800\\x61");
    // Nothing follows the escape, and the "a" before it needs none.
    QTest::newRow("lone low surrogate at the end") << "a" + QString(QChar(0xDC00)) << QByteArray("k=a\\xdc00");
    // Inside a value U+FEFF is text: both are written as they are, and the reader has to return
    // both.
    QTest::newRow("two byte order marks after an escape")
        << QString("\t") + QChar(0xFEFF) + QChar(0xFEFF) << QByteArray("k=\\t\xEF\xBB\xBF\xEF\xBB\xBF");
}

void TestIniFileUpdate::renderedReadsBack()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, line);

    // The line end QSettings writes on this platform.
#ifdef Q_OS_WIN
    const QByteArray eol = "\r\n";
#else
    const QByteArray eol = "\n";
#endif
    // A key without a group, so the text starts with the [General] header.
    const QByteArray rendered = IniFileUpdate::rendered({{QStringLiteral("k"), text}});
    QCOMPARE(rendered, "[General]" + eol + line + eol);
    // The fixed line pins what is written; this shows that the reader takes it back to the same
    // text.
    QCOMPARE(IniDocument(rendered).value(QStringLiteral("k")).toString(), text);
}

OVD_TEST_GUILESS_MAIN(TestIniFileUpdate)
#include "tst_inifileupdate.moc"

/*
 * Checks how a name becomes one topic level. The separator, the wildcards, the percent sign and
 * control characters are expected as a percent and two uppercase hex digits, and other text as its
 * UTF-8 bytes.
 */
#include "testmain.h"
#include "topiclevel.h"

#include <QtTest>

class TestTopicLevel : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
};

void TestTopicLevel::mapping_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("level");

    QTest::newRow("plain") << QStringLiteral("SC01") << QByteArray("SC01");
    // No other name can give a lone percent, because a percent in a name becomes %25.
    QTest::newRow("empty") << QString() << QByteArray("%");
    QTest::newRow("plus") << QStringLiteral("a+b") << QByteArray("a%2Bb");
    QTest::newRow("hash") << QStringLiteral("#") << QByteArray("%23");
    QTest::newRow("slash") << QStringLiteral("gate/1") << QByteArray("gate%2F1");
    QTest::newRow("percent itself") << QStringLiteral("50%") << QByteArray("50%25");
    // If the percent were kept, this name would share its level with "+".
    QTest::newRow("escape text stays apart") << QStringLiteral("%2B") << QByteArray("%252B");
    QTest::newRow("NUL and control") << QString(QChar(0)) + QStringLiteral("\t\x7F") << QByteArray("%00%09%7F");
    // The literal is split because \x9Fe would be read as one hex escape.
    QTest::newRow("UTF-8 kept") << QStringLiteral("Straße") << QByteArray("Stra\xC3\x9F" "e");
    QTest::newRow("blank and dollar kept") << QStringLiteral("$ x") << QByteArray("$ x");
}

void TestTopicLevel::mapping()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, level);
    QCOMPARE(topicLevel(name), level);
}

OVD_TEST_GUILESS_MAIN(TestTopicLevel)
#include "tst_topiclevel.moc"

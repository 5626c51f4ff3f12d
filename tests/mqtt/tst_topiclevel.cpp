/*
 * Checks the escaping that turns any scanner name into one MQTT topic level, for two properties:
 * libmosquitto accepts the result, and different names get different levels. A table pins down
 * chosen mappings, one test goes through each code point, and another feeds in raw byte strings
 * read in three ways. The library's own checks serve as the judge, so no broker is needed.
 */
#include "support/testmain.h"
#include "mqtt/topiclevel.h"

#include <QRandomGenerator>
#include <QtTest>

#include <mosquitto.h>

#include <algorithm>
#include <vector>

namespace {

// What libmosquitto itself says of a topic that holds `level`: empty when
// it publishes it, else why not.
QString refusal(const QByteArray &level)
{
    // The level is tested in the middle of a topic, with a level before and after it, as it stands
    // in an event's topic.
    const QByteArray topic = QByteArrayLiteral("p/") + level + QByteArrayLiteral("/event");
    // Turns down wildcards and topics that are too long. The length is passed along, so a NUL
    // inside the level does not hide what follows it.
    if (mosquitto_pub_topic_check2(topic.constData(), std::size_t(topic.size())) != MOSQ_ERR_SUCCESS)
        return QStringLiteral("not a topic to publish to: ") + QString::fromLatin1(level.toHex(' '));
    // Stricter than being decodable: the library also rejects control characters, surrogates and
    // noncharacters, which is why topicLevel() has to escape more than "+", "#" and "/".
    if (mosquitto_validate_utf8(topic.constData(), topic.size()) != MOSQ_ERR_SUCCESS)
        return QStringLiteral("not UTF-8 to the library: ") + QString::fromLatin1(level.toHex(' '));
    return QString();
}

// One code point as a QString; a surrogate stays a lone UTF-16 unit.
QString codePoint(char32_t c)
{
    // Above U+FFFF a character takes two units: 0x1F600 becomes D83D DE00. Casting it to ushort as
    // below would cut it to F600, another character.
    if (QChar::requiresSurrogates(c))
        return QString(QChar(QChar::highSurrogate(c))) + QChar(QChar::lowSurrogate(c));
    return QString(QChar(ushort(c)));
}

} // namespace

class TestTopicLevel : public QObject
{
    Q_OBJECT

private slots:
    void mapping_data();
    void mapping();
    void everyCodePointIsAcceptedAndDistinct();
    void byteStringsAreAcceptedAndDistinct_data();
    void byteStringsAreAcceptedAndDistinct();
};

void TestTopicLevel::mapping_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("level");

    QTest::newRow("plain") << QStringLiteral("SC01") << QByteArray("SC01");
    // A lone "%" cannot be mistaken for an escape, because there two hex digits follow the percent
    // sign.
    QTest::newRow("empty") << QString() << QByteArray("%");
    QTest::newRow("plus") << QStringLiteral("a+b") << QByteArray("a%2Bb");
    QTest::newRow("hash") << QStringLiteral("#") << QByteArray("%23");
    QTest::newRow("slash") << QStringLiteral("gate/1") << QByteArray("gate%2F1");
    QTest::newRow("percent itself") << QStringLiteral("50%") << QByteArray("50%25");
    // Were "%" left as it is, this name and "+" would both end up as "%2B".
    QTest::newRow("escape text stays apart") << QStringLiteral("%2B") << QByteArray("%252B");
    QTest::newRow("NUL and control") << QString(QChar(0)) + QStringLiteral("\t\x7F") << QByteArray("%00%09%7F");
    // The literal is split before the "e" because a hex escape takes in all the hex digits that
    // follow, and "e" is one.
    QTest::newRow("UTF-8 kept") << QStringLiteral("Straße") << QByteArray("Stra\xC3\x9F" "e");
    QTest::newRow("blank and dollar kept") << QStringLiteral("$ x") << QByteArray("$ x");
    // The UTF-8 bytes are escaped, not the code point: U+0085 is C2 85 and so gives two escapes.
    QTest::newRow("C1 U+0085 (Latin-1 byte 85)") << QString(QChar(0x85)) << QByteArray("%C2%85");
    QTest::newRow("C1 U+0080 and U+009F") << QStringLiteral("a\u0080\u009Fb") << QByteArray("a%C2%80%C2%9Fb");
    QTest::newRow("U+00A0 kept") << QStringLiteral("\u00A0") << QByteArray("\xC2\xA0");
    QTest::newRow("noncharacter U+FFFF") << QString(QChar(0xFFFF)) << QByteArray("%EF%BF%BF");
    QTest::newRow("noncharacter U+FFFE") << QString(QChar(0xFFFE)) << QByteArray("%EF%BF%BE");
    // This row and the next two mark the ends of the range U+FDD0 to U+FDEF: both ends are
    // escaped, and U+FDF0 right behind it is kept.
    QTest::newRow("noncharacter U+FDD0") << QString(QChar(0xFDD0)) << QByteArray("%EF%B7%90");
    QTest::newRow("noncharacter U+FDEF") << QString(QChar(0xFDEF)) << QByteArray("%EF%B7%AF");
    QTest::newRow("U+FDF0 kept") << QString(QChar(0xFDF0)) << QByteArray("\xEF\xB7\xB0");
    QTest::newRow("noncharacter U+1FFFE") << codePoint(0x1FFFE) << QByteArray("%F0%9F%BF%BE");
    QTest::newRow("noncharacter U+10FFFF") << codePoint(0x10FFFF) << QByteArray("%F4%8F%BF%BF");
    QTest::newRow("pair U+1F600 kept") << codePoint(0x1F600) << QByteArray("\xF0\x9F\x98\x80");
    // A surrogate without its partner is written in the three-byte pattern, ED A0 80 for U+D800,
    // and each byte is escaped. Replacing it with U+FFFD would give all lone surrogates the same
    // level.
    QTest::newRow("lone high surrogate") << QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")
                                         << QByteArray("a%ED%A0%80b");
    QTest::newRow("lone low surrogate") << QString(QChar(0xDFFF)) << QByteArray("%ED%BF%BF");
    // In this order the two units form no pair, so each is escaped by itself.
    QTest::newRow("low before high") << QString(QChar(0xDC00)) + QChar(0xD800)
                                     << QByteArray("%ED%B0%80%ED%A0%80");
    QTest::newRow("high at the end") << QStringLiteral("x") + QChar(0xDBFF) << QByteArray("x%ED%AF%BF");
}

void TestTopicLevel::mapping()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, level);
    QCOMPARE(topicLevel(name), level);
}

// Every code point, and every lone surrogate, as the library sees it: the
// level it becomes is a topic libmosquitto publishes to. The levels of the
// single code points form a prefix-free code, so the levels of any two
// different strings (their concatenations) differ too.
void TestTopicLevel::everyCodePointIsAcceptedAndDistinct()
{
    std::vector<QByteArray> levels;
    levels.reserve(0x110000);
    // The surrogate range is not skipped: codePoint() turns those values into lone units. The
    // empty string is no code point and is covered by mapping() alone; its "%" begins each escape
    // and would break the prefix rule here.
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const QByteArray level = topicLevel(codePoint(c));
        const QString why = refusal(level);
        QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("U+%1: ").arg(uint(c), 4, 16, QLatin1Char('0')) + why));
        levels.push_back(level);
    }
    // After sorting, a level that begins any other one also begins its direct successor, so
    // comparing neighbours is enough for over a million levels. Equal levels are caught too, as
    // each starts with the other.
    std::sort(levels.begin(), levels.end());
    for (std::size_t i = 0; i + 1 < levels.size(); ++i) {
        QVERIFY2(!levels[i + 1].startsWith(levels[i]),
                 qPrintable(QString::fromLatin1(levels[i].toHex(' ') + " starts " + levels[i + 1].toHex(' '))));
    }
    // An empty level would sort first, so looking at the front covers them all.
    QVERIFY(!levels.front().isEmpty());
}

// Byte strings as a scanner's ID can come: read as UTF-8 (invalid
// sequences as U+FFFD), byte by byte as Latin-1 (what the notification
// decoder does with invalid UTF-8), and as raw UTF-16 units (lone
// surrogates, noncharacters).
void TestTopicLevel::byteStringsAreAcceptedAndDistinct_data()
{
    QTest::addColumn<QList<QByteArray>>("inputs");

    // Stray continuation bytes, cut-off and overlong sequences, encoded surrogates and values
    // beyond U+10FFFF. The string with a NUL inside gives its length, as it would otherwise end
    // after the "a".
    QTest::newRow("lone and invalid UTF-8")
        << QList<QByteArray>{QByteArray("\x80"), QByteArray("\x85"), QByteArray("\xBF"), QByteArray("\xC0\xAF"),
                             QByteArray("\xC3"), QByteArray("\xE2\x82"), QByteArray("\xED\xA0\x80"),
                             QByteArray("\xED\xBF\xBF"), QByteArray("\xEF\xBF\xBF"), QByteArray("\xF4\x90\x80\x80"),
                             QByteArray("\xF5\x80\x80\x80"), QByteArray("\xFE\xFF"), QByteArray("a\0b", 3),
                             QByteArray("\xEF\xB7\x90"), QByteArray("\xF8\x88\x80\x80\x80")};
    QList<QByteArray> random;
    QRandomGenerator generator(20261215);
    for (int i = 0; i < 20000; ++i) {
        // 1 to 23 bytes, as the upper bound is exclusive. The fixed seed makes a failure
        // repeatable.
        QByteArray bytes(int(generator.bounded(1, 24)), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(generator.bounded(256));
        random.append(bytes);
    }
    QTest::newRow("random, seed 20261215") << random;
}

void TestTopicLevel::byteStringsAreAcceptedAndDistinct()
{
    QFETCH(QList<QByteArray>, inputs);

    QHash<QByteArray, QString> nameOfLevel;
    for (const QByteArray &bytes : inputs) {
        // The third reading takes two bytes a unit and leaves out an odd last one, so a one-byte
        // input gives the empty name.
        const QString names[] = {
            QString::fromUtf8(bytes), QString::fromLatin1(bytes),
            QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2)};
        for (const QString &name : names) {
            const QByteArray level = topicLevel(name);
            const QString why = refusal(level);
            QVERIFY2(why.isEmpty(), qPrintable(QString::fromLatin1(bytes.toHex(' ')) + ": " + why));
            const auto known = nameOfLevel.constFind(level);
            // The same name may turn up again: 80 and 85 read as UTF-8 are both U+FFFD and share
            // its level. What must not happen is one level for two different names, over all
            // inputs of the row.
            QVERIFY2(known == nameOfLevel.cend() || *known == name,
                     qPrintable(QString::fromLatin1(level.toHex(' ')) + " for two names"));
            nameOfLevel.insert(level, name);
        }
    }
}

OVD_TEST_GUILESS_MAIN(TestTopicLevel)
#include "tst_topiclevel.moc"

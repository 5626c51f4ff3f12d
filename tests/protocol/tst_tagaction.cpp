#include "protocol/outaction.h"
#include "protocol/tagaction.h"
#include "stores/tagactiontable.h"
#include "support/outputrecords.h"
#include "support/testmain.h"

#include <QtTest>

namespace {

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, which lets the rows put blanks between the
    // bytes. A mistyped letter is skipped as well and shifts the digits after it.
    return QByteArray::fromHex(text);
}

// Records as "kind/number/state/duration", blank-separated.
QString describe(const QVector<OutAction> &outActions)
{
    // Shows the values as parsed, before the command narrows them: a duration of 70000 still
    // appears as 70000.
    QStringList records;
    for (const OutAction &out : outActions) {
        records.append(QStringLiteral("%1/%2/%3/%4")
                           .arg(out.outKind).arg(out.outNumber).arg(out.outState).arg(out.outDuration));
    }
    return records.join(QLatin1Char(' '));
}

QByteArray outputCommand(const QVector<OutAction> &outActions)
{
    char buffer[OutputCommand::BufferSize];
    const int length = buildOutputCommand(outActions, buffer);
    // The length has to be passed along, because payloads contain zero bytes at which a plain C
    // string would end.
    return QByteArray(buffer, length);
}

} // namespace

class TestTagAction : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: parseAction_data() fills the table, then parseAction() runs
    // once for each row. Rename both or neither, or QFETCH finds no data.
    void parseAction_data();
    void parseAction();
    void resolveAction_data();
    void resolveAction();
};

void TestTagAction::parseAction_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QString>("records");
    // Layout in the rows: 72 01, the number of records, then four bytes for each record: kind * 32
    // + number, state, and the duration with its high byte first. 2/1/15/30 becomes 41 0F 00 1E,
    // as 2 * 32 + 1 = 65 = 0x41. An empty payload stands for no records.
    QTest::addColumn<QByteArray>("payload");

    // The first number after the name selects the state: 0 gives 1, 1 gives 15, 2 gives 11, 4
    // gives 7 and 8 gives 3. The value 3, tried further down, gives 1 like 0.
    QTest::newRow("Ok_LED-Green,0,10") << "Ok_LED-Green,0,10" << "Ok" << "1/1/1/10"
                                       << hex("72 01 01 21 01 00 0A");
    QTest::newRow("Ding Ding_BUZZ,1,30") << "Ding Ding_BUZZ,1,30" << "Ding Ding" << "2/1/15/30"
                                         << hex("72 01 01 41 0F 00 1E");
    QTest::newRow("Brrrrrrr_VIBR,0,50") << "Brrrrrrr_VIBR,0,50" << "Brrrrrrr" << "3/1/1/50"
                                        << hex("72 01 01 61 01 00 32");
    QTest::newRow("Bad Tag_LED-Red,4,20_BUZZ,0,20") << "Bad Tag_LED-Red,4,20_BUZZ,0,20" << "Bad Tag"
        << "1/2/7/20 2/1/1/20" << hex("72 01 02 22 07 00 14 41 01 00 14");
    QTest::newRow("A star is born_LED-Blue,8,25_VIBR,0,25") << "A star is born_LED-Blue,8,25_VIBR,0,25"
        << "A star is born" << "1/3/3/25 3/1/1/25" << hex("72 01 02 23 03 00 19 61 01 00 19");
    QTest::newRow("Unknown Tag_LED-Yellow,2,30_VIBR,0,30") << "Unknown Tag_LED-Yellow,2,30_VIBR,0,30"
        << "Unknown Tag" << "1/4/11/30 3/1/1/30" << hex("72 01 02 24 0B 00 1E 61 01 00 1E");
    QTest::newRow("Unkown Tag_LED-Red,0,20") << "Unkown Tag_LED-Red,0,20" << "Unkown Tag" << "1/2/1/20"
                                             << hex("72 01 01 22 01 00 14");

    // No underscore: the caller's text stays as it was (the event thread
    // passes an empty one) and no output command goes out.
    QTest::newRow("Hello") << "Hello" << "previous" << "" << QByteArray();
    QTest::newRow("empty action") << "" << "previous" << "" << QByteArray();
    // One underscore is enough for a record: the empty part after it takes the defaults 1/2/1/10.
    QTest::newRow("Text_") << "Text_" << "Text" << "1/2/1/10" << hex("72 01 01 22 01 00 0A");
    QTest::newRow("_LED-Green,0,10") << "_LED-Green,0,10" << "" << "1/1/1/10"
                                     << hex("72 01 01 21 01 00 0A");
    // The empty part between the two underscores yields a default record of its own, ahead of the
    // green one.
    QTest::newRow("A__LED-Green,0,10") << "A__LED-Green,0,10" << "A" << "1/2/1/10 1/1/1/10"
                                       << hex("72 01 02 22 01 00 0A 21 01 00 0A");
    // A missing state gives 1 and a missing duration 10. A duration that is present but is no
    // number, like abc below, gives 0 instead.
    QTest::newRow("X_LED-Green") << "X_LED-Green" << "X" << "1/1/1/10" << hex("72 01 01 21 01 00 0A");
    QTest::newRow("X_LED-Green,1") << "X_LED-Green,1" << "X" << "1/1/15/10"
                                   << hex("72 01 01 21 0F 00 0A");
    QTest::newRow("X_LED-Green,3,20") << "X_LED-Green,3,20" << "X" << "1/1/1/20"
                                      << hex("72 01 01 21 01 00 14");
    QTest::newRow("X_LED-Green,0,abc") << "X_LED-Green,0,abc" << "X" << "1/1/1/0"
                                       << hex("72 01 01 21 01 00 00");
    // The record keeps 70000, but the command has only 16 bits for it: 70000 - 65536 = 4464 =
    // 0x1170.
    QTest::newRow("X_LED-Green,0,70000") << "X_LED-Green,0,70000" << "X" << "1/1/1/70000"
                                         << hex("72 01 01 21 01 11 70");
    // Names are matched with their case: led is not LED and ends up as kind 1, number 2, like an
    // empty part.
    QTest::newRow("X_led-green,0,10") << "X_led-green,0,10" << "X" << "1/2/1/10"
                                      << hex("72 01 01 22 01 00 0A");
    QTest::newRow("X_LED,0,10") << "X_LED,0,10" << "X" << "1/2/1/10" << hex("72 01 01 22 01 00 0A");
    QTest::newRow("X_LOCK,0,10") << "X_LOCK,0,10" << "X" << "7/1/1/10" << hex("72 01 01 E1 01 00 0A");
    // A colour changes the number for LED only; BUZZ stays number 1.
    QTest::newRow("X_BUZZ-Green,0,10") << "X_BUZZ-Green,0,10" << "X" << "2/1/1/10"
                                       << hex("72 01 01 41 01 00 0A");
    QTest::newRow("X_LED-Green,0,10,99") << "X_LED-Green,0,10,99" << "X" << "1/1/1/10"
                                         << hex("72 01 01 21 01 00 0A");

    QTest::newRow("X_LED-Purple,0,10") << "X_LED-Purple,0,10" << "X" << "1/2/1/10"
                                       << hex("72 01 01 22 01 00 0A");
    // Only the word after the first dash counts, so this is Blue, number 3.
    QTest::newRow("X_LED-Blue-Green,0,10") << "X_LED-Blue-Green,0,10" << "X" << "1/3/1/10"
                                           << hex("72 01 01 23 01 00 0A");
    QTest::newRow("X_LED-green,0,10") << "X_LED-green,0,10" << "X" << "1/2/1/10"
                                      << hex("72 01 01 22 01 00 0A");
    QTest::newRow("X_VIBR,8,65535") << "X_VIBR,8,65535" << "X" << "3/1/3/65535"
                                    << hex("72 01 01 61 03 FF FF");
    // Empty fields differ from missing ones: the duration is 0 here, not the default 10.
    QTest::newRow("X_BUZZ,,") << "X_BUZZ,," << "X" << "2/1/1/0" << hex("72 01 01 41 01 00 00");
    QTest::newRow("X_BUZZ,0,-5") << "X_BUZZ,0,-5" << "X" << "2/1/1/0" << hex("72 01 01 41 01 00 00");
    // 63, 64 and 300 parts share one expected payload, so a command carries at most 63 records: 3
    // + 63 * 4 = 255 bytes.
    QTest::newRow("63 parts") << manyRecords(63) << "X" << QString() << first63Records();
    QTest::newRow("64 parts") << manyRecords(64) << "X" << QString() << first63Records();
    QTest::newRow("300 parts") << manyRecords(300) << "X" << QString() << first63Records();
}

void TestTagAction::parseAction()
{
    QFETCH(QString, action);
    QFETCH(QString, actionText);
    QFETCH(QString, records);
    QFETCH(QByteArray, payload);

    QString text = QStringLiteral("previous");
    QVector<OutAction> outActions(2); // left over from elsewhere; must go
    parseTagAction(action, text, outActions);

    QCOMPARE(text, actionText);
    // Only a null string skips this check; the rows with "" still require that describe() returns
    // nothing.
    if (!records.isNull())
        QCOMPARE(describe(outActions), records);
    if (payload.isEmpty())
        QVERIFY(outActions.isEmpty());
    else
        QCOMPARE(outputCommand(outActions), payload);
}

void TestTagAction::resolveAction_data()
{
    QTest::addColumn<QStringList>("entries"); // uid/action pairs
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("actionText");
    QTest::addColumn<QByteArray>("payload");

    // The two fallback texts differ in wording and outputs, so a row shows which of them was used.
    const QString unknown = QStringLiteral("Unknown Tag_LED-Yellow,2,30_VIBR,0,30");
    const QString builtIn = QStringLiteral("Unkown Tag_LED-Red,0,20");

    QTest::newRow("entry") << QStringList { "E2001234", "Ok_LED-Green,0,10", "UNKNOWN", unknown }
        << "E2001234" << "Ok_LED-Green,0,10" << "Ok" << hex("72 01 01 21 01 00 0A");
    // 1234 is the tail of a stored uid but does not match it; uids are compared whole.
    QTest::newRow("UNKNOWN entry") << QStringList { "E2001234", "Ok_LED-Green,0,10", "UNKNOWN", unknown }
        << "1234" << unknown << "Unknown Tag" << hex("72 01 02 24 0B 00 1E 61 01 00 1E");
    QTest::newRow("no entry at all") << QStringList { "E2001234", "Ok_LED-Green,0,10" }
        << "1234" << builtIn << "Unkown Tag" << hex("72 01 01 22 01 00 14");
    QTest::newRow("empty table") << QStringList() << "" << builtIn << "Unkown Tag"
                                 << hex("72 01 01 22 01 00 14");
    // An empty action counts as no entry: the search moves on to UNKNOWN and, if that is empty
    // too, to the built-in text.
    QTest::newRow("entry with empty action") << QStringList { "E2001234", "", "UNKNOWN", unknown }
        << "E2001234" << unknown << "Unknown Tag" << hex("72 01 02 24 0B 00 1E 61 01 00 1E");
    QTest::newRow("empty action and empty UNKNOWN") << QStringList { "E2001234", "", "UNKNOWN", "" }
        << "E2001234" << builtIn << "Unkown Tag" << hex("72 01 01 22 01 00 14");
    QTest::newRow("uid in other case") << QStringList { "E2001234", "Ok_LED-Green,0,10" }
        << "e2001234" << builtIn << "Unkown Tag" << hex("72 01 01 22 01 00 14");
    // A non-empty action is taken even if it yields no outputs; there is no fallback after
    // parsing.
    QTest::newRow("entry without outputs") << QStringList { "1234", "Hello" }
        << "1234" << "Hello" << "" << QByteArray();
}

// Resolved and parsed as the event thread does: from an empty action text.
void TestTagAction::resolveAction()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, uid);
    QFETCH(QString, action);
    QFETCH(QString, actionText);
    QFETCH(QByteArray, payload);

    TagActionTable table;
    // Steps over pairs; the bound i + 1 keeps a last uid without an action from reading past the
    // end.
    for (int i = 0; i + 1 < entries.size(); i += 2)
        table.insert(entries.at(i), entries.at(i + 1));

    const QString resolved = resolveTagAction(table, uid);
    QCOMPARE(resolved, action);

    QString text;
    QVector<OutAction> outActions;
    parseTagAction(resolved, text, outActions);
    QCOMPARE(text, actionText);
    if (payload.isEmpty())
        QVERIFY(outActions.isEmpty());
    else
        QCOMPARE(outputCommand(outActions), payload);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output must be included here,
// after the class, or its meta-object is missing at link time.
OVD_TEST_GUILESS_MAIN(TestTagAction)
#include "tst_tagaction.moc"

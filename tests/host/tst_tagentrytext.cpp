/*
 * Checks the rules that tie a UID typed for a tag entry to the UID shown for a scan. Scans are
 * made by building a notification from a type and raw bytes and decoding it again, so the expected
 * text comes from the decoder itself. Further tables cover which typed UIDs are reported as ones
 * that can't match, and which type is guessed from the typed text alone.
 */
#include "host/tagentrytext.h"
#include "protocol/eventnotification.h"
#include "protocol/notificationbuilder.h"
#include "support/testmain.h"

class TestTagEntryText : public QObject
{
    Q_OBJECT

private slots:
    void typedUidIsWhatTheScanShows_data();
    void typedUidIsWhatTheScanShows();
    void uidsThatNeverMatch_data();
    void uidsThatNeverMatch();
    void guessedType_data();
    void guessedType();
};

namespace {

// What the decoder makes of a scanner's notification with these UID bytes.
EventNotification scanned(UidType type, const QByteArray &uid)
{
    NotificationContent content;
    content.hasUid = true;
    content.uid = uid;
    uidTypeBytes(type, content.uidType, content.uidSubType);
    QByteArray payload;
    QString error;
    EventNotification decoded;
    // When the content can't be built, decoded goes back as it was constructed and the error text
    // is dropped, so the callers' comparisons have to catch it.
    if (buildNotification(content, payload, error))
        decodeNotification(payload.constData(), payload.size(), decoded, nullptr);
    return decoded;
}

} // namespace

// An entry typed for a tag is what the table shows for that tag's scan, and
// a test event sent for the entry is a scan of it.
void TestTagEntryText::typedUidIsWhatTheScanShows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("scan"); // the UID bytes the scanner sends

    QTest::newRow("barcode deadbeef") << "Barcode" << "deadbeef" << QByteArray("deadbeef");
    QTest::newRow("barcode abc123") << "Barcode" << "abc123" << QByteArray("abc123");
    QTest::newRow("barcode hello world") << "Barcode" << "hello world" << QByteArray("hello world");
    // The scan has a tab and a line end where the entry has blanks; both have to come down to the
    // same text.
    QTest::newRow("barcode typed with blanks") << "Barcode" << " 123 456 " << QByteArray("123\t456\r\n");
    // The literal is split because b is a hex digit and would be read as part of the escape before
    // it.
    QTest::newRow("barcode keeps a no-break space") << "Barcode" << "a\u00a0b" << QByteArray("a\xc2\xa0" "b");
    QTest::newRow("barcode UTF-8") << "Barcode" << "Gr\u00f6\u00dfe" << QByteArray("Gr\xc3\xb6\xc3\x9f" "e");
    // F6 DF isn't valid UTF-8, so the decoder has to read these bytes as Latin-1 to show the same
    // text as in the row above.
    QTest::newRow("barcode Latin-1") << "Barcode" << "Gr\u00f6\u00dfe" << QByteArray("Gr\xf6\xdf" "e");
    QTest::newRow("EPC lower case with blanks")
        << "EPC" << " e2 80 11 60 6000 0a1b " << QByteArray::fromHex("E280116060000A1B");
    QTest::newRow("EPC+TID") << "EPC+TID" << "e2003412\t0000" << QByteArray::fromHex("E20034120000");
    QTest::newRow("EPC of digits") << "EPC" << "1234" << QByteArray::fromHex("1234");
}

void TestTagEntryText::typedUidIsWhatTheScanShows()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QByteArray, scan);

    const UidType uidType = uidTypeFromName(type, UidType::Other);
    const EventNotification shown = scanned(uidType, scan);
    QCOMPARE(shown.uidType, type);
    const QString entry = entryUid(uidType, typed);
    QCOMPARE(entry, shown.uid);
    QCOMPARE(entryUidProblem(uidType, typed), QString());
    // The way back: the entry is turned into bytes and scanned. Only the shown text has to match,
    // not the bytes in scan, since two rows above show one text for different bytes.
    QCOMPARE(scanned(uidType, uidBytes(uidType, entry)).uid, entry);
}

void TestTagEntryText::uidsThatNeverMatch_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("problem"); // a part of it; empty when none

    // UNKNOWN passes with blanks around it, though its letters aren't hex digits.
    QTest::newRow("UNKNOWN of any type") << "EPC" << " UNKNOWN " << "";
    QTest::newRow("EPC empty") << "EPC" << " \t" << "empty UID";
    QTest::newRow("barcode of blanks") << "Barcode" << " \t " << "empty UID";
    QTest::newRow("EPC with a letter beyond F") << "EPC" << "E2G0" << "'G' is none";
    QTest::newRow("EPC with half a byte") << "EPC+TID" << "E2 80 1" << "this one has 5";
    // Two digits make a byte: 512 are 256 bytes, one too many, and the 510 of the next row are the
    // 255 still allowed.
    QTest::newRow("EPC of 256 bytes") << "EPC" << QString(512, QLatin1Char('A')) << "this one has 256";
    QTest::newRow("EPC of 255 bytes") << "EPC" << QString(510, QLatin1Char('A')) << "";
    QTest::newRow("barcode of 256 bytes") << "Barcode" << QString(256, QLatin1Char('x')) << "has 256 in UTF-8";
    // 400 bytes in UTF-8, but a scanner can send it in Latin-1.
    QTest::newRow("barcode of 200 umlauts") << "Barcode" << QString(200, QChar(0xe4)) << "";
    // Half a surrogate pair has no form in UTF-8 or Latin-1.
    QTest::newRow("barcode with a lone surrogate")
        << "Barcode" << QString(QChar(0xd800)) + QStringLiteral("x") << "no scanner can send";
}

void TestTagEntryText::uidsThatNeverMatch()
{
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, problem);

    const UidType uidType = uidTypeFromName(type, UidType::Other);
    const QString told = entryUidProblem(uidType, typed);
    // contains() is true for an empty string whatever the text, so a row without a problem needs
    // its own exact comparison.
    if (problem.isEmpty())
        QCOMPARE(told, QString());
    else
        QVERIFY2(told.contains(problem), qPrintable(told));
}

void TestTagEntryText::guessedType_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("type");

    QTest::newRow("upper-case hex") << "E28011AA" << "EPC";
    // The grouping makes the difference: lower-case digits without blanks are taken for a barcode
    // in the next row.
    QTest::newRow("hex in groups") << "e2 80 11 aa" << "EPC";
    QTest::newRow("lower-case hex") << "deadbeef" << "Barcode";
    QTest::newRow("abc123") << "abc123" << "Barcode";
    QTest::newRow("digits") << "123456" << "Barcode";
    QTest::newRow("half a byte") << "E28011A" << "Barcode";
    QTest::newRow("text") << "Gate 7" << "Barcode";
}

void TestTagEntryText::guessedType()
{
    QFETCH(QString, typed);
    QFETCH(QString, type);
    QCOMPARE(uidTypeName(guessedUidType(typed)), type);
}

OVD_TEST_GUILESS_MAIN(TestTagEntryText)
#include "tst_tagentrytext.moc"

#include "host/tagentrytext.h"
#include "support/testmain.h"

class TestTagEntryText : public QObject
{
    Q_OBJECT

private slots:
    void normalisedUid_data();
    void normalisedUid();
};

void TestTagEntryText::normalisedUid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("lower-case EPC with blanks") << " e2 80 11 60 6000 0a1b " << "E280116060000A1B";
    QTest::newRow("digits") << "123456" << "123456";
    QTest::newRow("barcode text stays as typed") << " Gate 7x " << "Gate 7x";
    QTest::newRow("UNKNOWN") << "UNKNOWN" << "UNKNOWN";
    QTest::newRow("non-ASCII is no hex") << "\u00e4bc" << "\u00e4bc";
    QTest::newRow("blanks only") << "   " << "";
}

void TestTagEntryText::normalisedUid()
{
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    QCOMPARE(::normalisedUid(typed), expected);
}

OVD_TEST_GUILESS_MAIN(TestTagEntryText)
#include "tst_tagentrytext.moc"

/*
 * Feeds written allow lists to PeerAllowList and checks the normalized text, the peers that get in
 * and the wording of the reported problems. Each data function supplies the rows for the test
 * function of the same name, and each row builds its own list, so no state passes between rows.
 * One rule runs through the tables: a list with nothing written in it admits everyone, while one
 * whose text yields no valid address admits nobody.
 */
#include "server/peerallowlist.h"
#include "support/testmain.h"

#include <QtTest>

class TestPeerAllowList : public QObject
{
    Q_OBJECT

private slots:
    void admits_data();
    void admits();
    void reportsMalformedEntries_data();
    void reportsMalformedEntries();
    void problemsAreOneLine_data();
    void problemsAreOneLine();
};

// Each row: the list as written, then peers that get in and peers that do not.
void TestPeerAllowList::admits_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("admitted");
    QTest::addColumn<QStringList>("refused");

    // One peer of each kind: plain IPv4, IPv6, and IPv4 mapped into IPv6. The rows use it as the
    // admitted set or as the refused one.
    const QStringList anyone{ "127.0.0.1", "10.1.2.3", "::1", "2001:db8::1", "::ffff:10.1.2.3" };
    QTest::newRow("no entries: everyone") << QStringList() << "" << anyone << QStringList();
    // Entries made up of blanks count as nothing written, unlike the lone comma further down.
    QTest::newRow("blank entries: everyone") << QStringList{ "", "  " } << "" << anyone << QStringList();
    // An address without a prefix length stands for itself alone, hence the /32. Its mapped IPv6
    // form is the same peer.
    QTest::newRow("one IPv4 address")
        << QStringList{ "192.168.1.5" } << "192.168.1.5/32"
        << QStringList{ "192.168.1.5", "::ffff:192.168.1.5" }
        << QStringList{ "192.168.1.4", "192.168.1.6", "::1", "2001:db8::1" };
    QTest::newRow("IPv4 range with host bits, edges")
        << QStringList{ "10.9.8.7/8" } << "10.0.0.0/8"
        << QStringList{ "10.0.0.0", "10.255.255.255", "::ffff:10.0.0.1" }
        << QStringList{ "9.255.255.255", "11.0.0.0", "::a00:1" };
    QTest::newRow("IPv4 /0 is every IPv4 peer only")
        << QStringList{ "0.0.0.0/0" } << "0.0.0.0/0"
        << QStringList{ "1.2.3.4", "::ffff:1.2.3.4" } << QStringList{ "::1", "::", "2001:db8::1" };
    // "::" and "::1" are IPv6 peers, not the IPv4 0.0.0.0 and 127.0.0.1.
    QTest::newRow("IPv6 unspecified and loopback stay IPv6")
        << QStringList{ "::", "::1/128", "0.0.0.5" } << "::/128, ::1/128, 0.0.0.5/32"
        << QStringList{ "::", "::1", "0.0.0.5" } << QStringList{ "0.0.0.0", "127.0.0.1", "::5" };
    // One entry may hold several addresses. The text lists them all in the order written, with
    // /128 added to single IPv6 addresses.
    QTest::newRow("IPv6 range and address, several per entry")
        << QStringList{ "2001:db8::/32, ::1", "fe80::1" } << "2001:db8::/32, ::1/128, fe80::1/128"
        << QStringList{ "2001:db8:ffff::1", "::1", "fe80::1" }
        << QStringList{ "2001:db9::1", "127.0.0.1", "fe80::2" };
    QTest::newRow("IPv4-mapped range counts as IPv4")
        << QStringList{ "::ffff:172.16.0.0/108" } << "172.16.0.0/12"
        << QStringList{ "172.31.255.255", "::ffff:172.16.0.1" } << QStringList{ "172.32.0.0" };
    QTest::newRow("malformed entry beside a good one is left out")
        << QStringList{ "10.0.0.0/33", "127.0.0.1" } << "127.0.0.1/32"
        << QStringList{ "127.0.0.1" } << QStringList{ "10.0.0.1", "127.0.0.2" };
    // Text that names no address is a typing error, never "everyone".
    QTest::newRow("comma alone: nobody") << QStringList{ "," } << "" << QStringList() << anyone;
    QTest::newRow("commas and blanks: nobody") << QStringList{ " , ,\t" } << "" << QStringList() << anyone;
    // The semicolon spoils the whole entry: the address after it is not picked out and admitted.
    QTest::newRow("semicolon first: nobody")
        << QStringList{ ";10.0.0.5" } << "" << QStringList() << anyone + QStringList{ "10.0.0.5" };
    // This is how QSettings writes an invalid value, so it can turn up in a settings file.
    QTest::newRow("@Invalid(): nobody") << QStringList{ "@Invalid()" } << "" << QStringList() << anyone;
    QTest::newRow("only malformed entries: nobody")
        << QStringList{ "10.1", "localhost" } << ""
        << QStringList() << anyone + QStringList{ "0.0.0.10", "10.0.0.1" };
}

void TestPeerAllowList::admits()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    QFETCH(QStringList, admitted);
    QFETCH(QStringList, refused);

    const PeerAllowList list(entries);
    QCOMPARE(list.text(), text);
    for (const QString &peer : admitted)
        QVERIFY2(list.admits(QHostAddress(peer)), qPrintable(peer));
    for (const QString &peer : refused)
        QVERIFY2(!list.admits(QHostAddress(peer)), qPrintable(peer));
    // A peer the system could not name is let in only by an empty list.
    QCOMPARE(list.admits(QHostAddress()), list.admitsEveryone());
}

void TestPeerAllowList::reportsMalformedEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem");

    const QString notIPv4 = QStringLiteral("not an IPv4 address (four numbers 0-255, no leading zeros)");
    QTest::newRow("three parts") << "10.0.1" << notIPv4;
    // Read as octal, 010 is 8; read as decimal, it is 10. Refusing it avoids choosing between two
    // different peers.
    QTest::newRow("octal-looking part") << "010.0.0.1" << notIPv4;
    // The x is reported as a bad character, not as a bad number: the characters are judged before
    // the four parts.
    QTest::newRow("hex part") << "0x7f.0.0.1" << "holds a character that no address has";
    QTest::newRow("part above 255") << "10.0.0.256" << notIPv4;
    QTest::newRow("five parts") << "1.2.3.4.5" << notIPv4;
    QTest::newRow("host name") << "scanner.local" << "holds a character that no address has";
    QTest::newRow("IPv4 prefix 33")
        << "10.0.0.0/33" << "the prefix length must be a number from 0 to 32";
    QTest::newRow("empty prefix") << "10.0.0.0/" << "the prefix length must be a number from 0 to 32";
    QTest::newRow("netmask as prefix")
        << "10.0.0.0/255.0.0.0" << "the prefix length must be a number from 0 to 32";
    // The minus sign is caught by the character check, so the message differs from that of a
    // prefix that is merely out of range.
    QTest::newRow("negative prefix") << "::1/-1" << "holds a character that no address has";
    // The colons make this an IPv6 entry, so the message gives 128 as the limit. What follows the
    // first slash, 1/2, is not a number.
    QTest::newRow("two slashes") << "::1/1/2" << "the prefix length must be a number from 0 to 128";
    QTest::newRow("IPv6 prefix 129") << "::/129" << "the prefix length must be a number from 0 to 128";
    QTest::newRow("bad IPv6") << "2001:db8:::1" << "not an IPv6 address";
    QTest::newRow("comma alone") << "," << "names no address";
    QTest::newRow("zone index") << "fe80::1%eth0" << "holds a character that no address has";
}

void TestPeerAllowList::reportsMalformedEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, problem);

    const PeerAllowList list(QStringList{ entry });
    // One bad entry gives exactly one problem, which quotes the entry as written.
    QCOMPARE(list.problems(), QStringList{ QStringLiteral("'%1' ignored: %2").arg(entry, problem) });
    // A mistyped entry must not leave the list looking empty, as that would open it to every peer.
    QVERIFY(!list.admitsEveryone());
    QCOMPARE(list.text(), QString());
}

// A problem quotes the entry with its control characters escaped, so that
// the line on stderr and in the window stays one line.
void TestPeerAllowList::problemsAreOneLine_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("problem");

    const QString why = QStringLiteral("holds a character that no address has");
    // The escape character becomes the visible text \x1B, so a terminal shows the colour sequence
    // instead of obeying it.
    QTest::newRow("ESC sequence") << QStringLiteral("\x1b[31m10.0.0.1") << "'\\x1B[31m10.0.0.1' ignored: " + why;
    QTest::newRow("C1 next line") << QStringLiteral("10.0.0.1\u0085") << "'10.0.0.1\\x85' ignored: " + why;
    // The length is given because the conversion would otherwise end at the first NUL. The literal
    // has 16 characters, so 17 takes in its closing NUL too, which is why the expected text ends
    // in a second \x00.
    QTest::newRow("NUL inside") << QString::fromLatin1("::fff\0.0.0.0/108", 17)
                                << "'::fff\\x00.0.0.0/108\\x00' ignored: " + why;
    QTest::newRow("line separator") << QStringLiteral("::1\u2028") << "'::1\\u2028' ignored: " + why;
}

void TestPeerAllowList::problemsAreOneLine()
{
    QFETCH(QString, entry);
    QFETCH(QString, problem);

    const PeerAllowList list(QStringList{ entry });
    QCOMPARE(list.problems(), QStringList{ problem });
    // Control characters do not change the rule for malformed entries: the list still restricts
    // who gets in.
    QVERIFY(!list.admitsEveryone());
}

OVD_TEST_GUILESS_MAIN(TestPeerAllowList)
#include "tst_peerallowlist.moc"

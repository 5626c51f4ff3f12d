/*
 * Checks how a bound address and a machine's own addresses become the "address:port" texts of a
 * listener. The table-driven test hands in a made-up list of machine addresses, so its results are
 * the same on any computer. The last test hands in none and so can check just the form and the
 * order of what comes back.
 */
#include "host/listenaddresses.h"
#include "support/testmain.h"

using Addresses = QList<QHostAddress>;

class TestListenAddresses : public QObject
{
    Q_OBJECT

private slots:
    void listenAddresses_data();
    void listenAddresses();
    void thisMachine();
};

namespace {

// Keeps the order and the duplicates of `texts`, as the rows below test both.
Addresses addresses(const QStringList &texts)
{
    Addresses list;
    for (const QString &text : texts)
        list.append(QHostAddress(text));
    return list;
}

} // namespace

void TestListenAddresses::listenAddresses_data()
{
    QTest::addColumn<QString>("bound");
    QTest::addColumn<QStringList>("machine");
    QTest::addColumn<QStringList>("expected");

    const QStringList lan{"127.0.0.1", "::1", "192.168.1.20", "fe80::1", "2001:db8::20", "10.0.0.5"};
    QTest::newRow("0.0.0.0: IPv4 only, no loopback")
        << "0.0.0.0" << lan << QStringList{"192.168.1.20:20002", "10.0.0.5:20002"};
    QTest::newRow(":: takes IPv6 alone, no link-local") << "::" << lan << QStringList{"[2001:db8::20]:20002"};
    // Loopback is left out only while there is another address to list.
    QTest::newRow("0.0.0.0 on a machine with loopback only")
        << "0.0.0.0" << QStringList{"127.0.0.1", "::1"} << QStringList{"127.0.0.1:20002"};
    QTest::newRow(":: with link-local only")
        << "::" << QStringList{"::1", "fe80::1", "127.0.0.1"} << QStringList{"[fe80::1]:20002"};
    // With no address of the wanted family the bound address stands in, so the list is not empty.
    QTest::newRow("0.0.0.0 on a machine without IPv4") << "0.0.0.0" << QStringList{"::1"}
                                                       << QStringList{"0.0.0.0:20002"};
    QTest::newRow("one address stays itself") << "192.168.1.20" << lan << QStringList{"192.168.1.20:20002"};
    QTest::newRow("IPv6 address in brackets") << "2001:db8::20" << lan << QStringList{"[2001:db8::20]:20002"};
    QTest::newRow("an address named twice once")
        << "0.0.0.0" << QStringList{"10.0.0.5", "10.0.0.5"} << QStringList{"10.0.0.5:20002"};
}

void TestListenAddresses::listenAddresses()
{
    QFETCH(QString, bound);
    QFETCH(QStringList, machine);
    QFETCH(QStringList, expected);
    // The leading :: reaches the free function; without it the name means this slot, which takes
    // no arguments.
    QCOMPARE(::listenAddresses(QHostAddress(bound), 20002, addresses(machine)), expected);
}

// Qt's Any (both families) lists both, IPv4 first, from what the machine has.
void TestListenAddresses::thisMachine()
{
    const QStringList texts = ::listenAddresses(QHostAddress::Any, 7);
    QVERIFY(!texts.isEmpty());
    // Once a text in brackets was seen, a later one without them fails the test.
    bool seenIPv6 = false;
    for (const QString &text : texts) {
        QVERIFY2(text.endsWith(QLatin1String(":7")), qPrintable(text));
        const bool ipv6 = text.startsWith(QLatin1Char('['));
        QVERIFY2(!(seenIPv6 && !ipv6), qPrintable(texts.join(QLatin1Char(' '))));
        seenIPv6 = seenIPv6 || ipv6;
    }
}

OVD_TEST_GUILESS_MAIN(TestListenAddresses)
#include "tst_listenaddresses.moc"

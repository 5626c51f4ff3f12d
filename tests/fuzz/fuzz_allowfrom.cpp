// Any Listen.AllowFrom text, one entry per line, through PeerAllowList.
#include "fuzzcheck.h"
#include "server/peerallowlist.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QStringList entries = text.split(QLatin1Char('\n'));
    const PeerAllowList list(entries);

    // Peers taken from the input's first bytes, IPv4, IPv6 and mapped.
    quint8 bytes[16] = {};
    std::memcpy(bytes, data, qMin(size, sizeof bytes));
    quint32 ipv4 = 0;
    for (int i = 0; i < 4; ++i)
        ipv4 = (ipv4 << 8) | bytes[i];
    const QHostAddress peers[] = { QHostAddress(ipv4), QHostAddress(bytes),
                                   QHostAddress(QStringLiteral("::ffff:%1").arg(QHostAddress(ipv4).toString())) };

    // Everyone only for entries of blanks; text of any other kind, even
    // separators alone, restricts.
    bool blank = true;
    for (const QString &entry : entries) {
        for (const QChar c : entry)
            blank = blank && c.isSpace();
    }
    if (!blank)
        FUZZ_CHECK(!list.admitsEveryone());

    const QString usable = list.text();
    if (list.admitsEveryone()) {
        FUZZ_CHECK(usable.isEmpty() && list.problems().isEmpty());
        return 0;
    }
    // The usable entries read back as themselves, without problems.
    const PeerAllowList again(QStringList{ usable });
    FUZZ_CHECK(again.problems().isEmpty());
    FUZZ_CHECK(again.text() == usable);
    // A malformed entry never lets in more than the usable ones do.
    for (const QHostAddress &peer : peers) {
        if (usable.isEmpty())
            FUZZ_CHECK(!list.admits(peer));
        else
            FUZZ_CHECK(list.admits(peer) == again.admits(peer));
    }
    return 0;
}

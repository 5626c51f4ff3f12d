// topicLevel on any text a scanner ID or a server name can be: the input's
// bytes read as UTF-8, byte by byte as Latin-1, and as raw UTF-16 units
// (lone surrogates, noncharacters). Every level makes a topic that
// libmosquitto publishes to, and it reads back as the very same text, so two
// texts never share a level.
#include "fuzzcheck.h"
#include "mqtt/topiclevel.h"

#include <QString>

#include <mosquitto.h>

#include <cstdint>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Undoes topicLevel: the %XX bytes and the others make UTF-8 in which a
// lone surrogate has its three bytes too. False when the level is not one
// that topicLevel writes.
bool readBack(const QByteArray &level, QString *text)
{
    text->clear();
    if (level == "%")
        return true;
    QByteArray bytes;
    for (int i = 0; i < level.size(); ++i) {
        if (level[i] != '%') {
            bytes += level[i];
            continue;
        }
        if (i + 2 >= level.size() || hexDigit(level[i + 1]) < 0 || hexDigit(level[i + 2]) < 0)
            return false;
        bytes += char(hexDigit(level[i + 1]) * 16 + hexDigit(level[i + 2]));
        i += 2;
    }
    for (int i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        const int count = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (count == 0 || i + count > bytes.size())
            return false;
        char32_t c = count == 1 ? lead : lead & (0x7F >> count);
        for (int k = 1; k < count; ++k)
            c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        i += count;
        if (QChar::requiresSurrogates(c)) {
            *text += QChar(QChar::highSurrogate(c));
            *text += QChar(QChar::lowSurrogate(c));
        } else {
            *text += QChar(ushort(c));
        }
    }
    return true;
}

void check(const QString &name)
{
    const QByteArray level = topicLevel(name);
    FUZZ_CHECK(!level.isEmpty());
    FUZZ_CHECK(!level.contains('/'));
    const QByteArray topic = QByteArrayLiteral("orvikdemo/") + level + QByteArrayLiteral("/event");
    FUZZ_CHECK(mosquitto_pub_topic_check2(topic.constData(), std::size_t(topic.size())) == MOSQ_ERR_SUCCESS);
    FUZZ_CHECK(mosquitto_validate_utf8(topic.constData(), topic.size()) == MOSQ_ERR_SUCCESS);
    QString text;
    FUZZ_CHECK(readBack(level, &text));
    FUZZ_CHECK(text == name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    check(QString::fromUtf8(bytes));
    check(QString::fromLatin1(bytes));
    QString units(int(size / 2), Qt::Uninitialized);
    for (int i = 0; i < units.size(); ++i)
        units[i] = QChar(ushort(data[2 * i] | (data[2 * i + 1] << 8)));
    check(units);
    return 0;
}

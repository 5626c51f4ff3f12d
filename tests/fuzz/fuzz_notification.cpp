// decodeNotification on payloads of exactly the input's size.
#include "protocol/eventnotification.h"
#include "fuzzcheck.h"
#include "support/queuelines.h"
#include "stores/stringqueue.h"

#include <QStringList>

#include <cstdint>

namespace {

const QString Truncated = QStringLiteral("EVT: Received truncated event notification");
const QString WrongCommand = QStringLiteral("EVT: Received wrong command (expected 0x22)");
constexpr unsigned char EventCommand = 0x22;
constexpr int MaxFieldLength = 255; // a length byte

bool isUpperHexPairs(const QString &text)
{
    // Two digits stand for one byte, so "0A" passes while "0A1" and "0a" fail. Empty text passes
    // too.
    if (text.size() % 2 != 0)
        return false;
    for (const QChar c : text) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    }
    return true;
}

// Empty, "None", or some of the three words in bit order, each with its blank.
bool isButtonText(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("None"))
        return true;
    // Each word is taken off the front at most once and in this order. "Trigger Right " is used up
    // and passes; "Right Trigger " leaves "Trigger " and fails.
    QStringRef rest(&text);
    for (const char *word : { "Trigger ", "Left ", "Right " }) {
        if (rest.startsWith(QLatin1String(word)))
            rest = rest.mid(int(std::strlen(word)));
    }
    return rest.isEmpty();
}

bool hasBlank(const QString &text)
{
    for (const QChar c : text) {
        // Covers the space and tab through carriage return; wider Unicode blanks do not count
        // here.
        if (c == QLatin1Char(' ') || (c.unicode() >= 0x09 && c.unicode() <= 0x0D))
            return true;
    }
    return false;
}

// Text from at most 255 bytes, as UTF-8 or Latin-1: never longer, never a
// lone surrogate.
bool isFieldText(const QString &text)
{
    return text.size() <= MaxFieldLength && text.isValidUtf16();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto payload = Fuzz::exactCopy(data, size);
    // Recognisable old values show whether a failed decode wrote to any field.
    const EventNotification stale { QStringLiteral("old id"), QStringLiteral("old type"),
                                    QStringLiteral("old uid"), QStringLiteral("old buttons") };
    EventNotification event = stale;
    StringQueue log;

    const bool decoded = decodeNotification(payload.get(), int(size), event, &log);

    QStringList lines;
    // A wrong command is expected in the log only from three bytes on, and does not by itself
    // require the decode to fail. When both lines appear, this one comes first.
    if (size >= 3 && data[0] != EventCommand)
        lines << WrongCommand;
    if (!decoded)
        lines << Truncated;
    FUZZ_CHECK(drainMessages(log) == lines);

    if (!decoded) {
        // Failure is all or nothing: no field may be changed, even if some could be read before
        // the payload ran out.
        FUZZ_CHECK(event.scannerId == stale.scannerId && event.uidType == stale.uidType
                   && event.uid == stale.uid && event.buttons == stale.buttons);
        return 0;
    }
    if (event.uidType.isEmpty()) {
        // Without a type there must be no UID either, so a caller never gets one it cannot
        // classify.
        FUZZ_CHECK(event.uid.isEmpty());
    } else if (event.uidType == QLatin1String("Barcode")) {
        FUZZ_CHECK(isFieldText(event.uid));
        FUZZ_CHECK(!hasBlank(event.uid));
    } else {
        FUZZ_CHECK(event.uidType == QLatin1String("EPC") || event.uidType == QLatin1String("EPC+TID")
                   || event.uidType == QLatin1String("Unknown"));
        FUZZ_CHECK(isUpperHexPairs(event.uid));
        // Each byte becomes two digits, so 255 bytes give at most 510 characters.
        FUZZ_CHECK(event.uid.size() <= 2 * MaxFieldLength);
    }
    FUZZ_CHECK(isButtonText(event.buttons));
    FUZZ_CHECK(isFieldText(event.scannerId));
    return 0;
}

// Any action text through parseTagAction and buildOutputCommand to the
// framed output command.
#include "protocol/frame.h"
#include "fuzzcheck.h"
#include "protocol/outaction.h"
#include "protocol/tagaction.h"

#include <QString>
#include <QVector>

#include <cstdint>

namespace {

bool isSelector(unsigned char selector)
{
    // The harness holds its own list of codes, so a selector outside it fails the run whatever
    // text produced it.
    switch (selector) {
    case 0x21: case 0x22: case 0x23: case 0x24: // LEDs
    case 0x41: // buzzer
    case 0x61: // vibrator
    case 0xE1: // lock
        return true;
    default:
        return false;
    }
}

bool isStateCode(unsigned char code)
{
    switch (code) {
    case 0x01: case 0x0F: case 0x0B: case 0x07: case 0x03:
        return true;
    default:
        return false;
    }
}

// Exactly the command's buffer, so AddressSanitizer sees a write past it.
struct CommandBuffer
{
    char bytes[OutputCommand::BufferSize];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString action = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    const QString staleText = QStringLiteral("old text");
    QString actionText = staleText;
    // Three entries are seeded so that a parse which appends, or returns early without clearing,
    // fails the size check: text without an underscore must leave the list empty.
    QVector<OutAction> outActions(3); // left over from an earlier action

    parseTagAction(action, actionText, outActions);

    // Each underscore opens one part, even an empty one: "Ok_a_b" must give two entries and the
    // text "Ok". With no underscore the old text has to survive.
    const int parts = action.count(QLatin1Char('_'));
    FUZZ_CHECK(outActions.size() == parts);
    FUZZ_CHECK(actionText == (parts > 0 ? action.section(QLatin1Char('_'), 0, 0) : staleText));

    auto command = std::make_unique<CommandBuffer>();
    std::memset(command->bytes, Fuzz::Canary, sizeof command->bytes);
    const int length = buildOutputCommand(outActions, command->bytes);
    // Parts beyond MaxRecords are dropped, and the count byte must hold the capped number.
    const int records = qMin(parts, OutputCommand::MaxRecords);
    const auto *bytes = reinterpret_cast<const unsigned char *>(command->bytes);
    // Three leading bytes and four per record, so two records make 11.
    FUZZ_CHECK(length == 3 + 4 * records);
    FUZZ_CHECK(bytes[0] == 0x72 && bytes[1] == 0x01 && bytes[2] == records);
    for (int i = 0; i < records; ++i) {
        // Record i starts at 3 + 4 * i: for i = 1 the selector is byte 7 and the state code byte
        // 8.
        FUZZ_CHECK(isSelector(bytes[3 + 4 * i]));
        FUZZ_CHECK(isStateCode(bytes[4 + 4 * i]));
    }
    // Bytes after the returned length must stay untouched.
    FUZZ_CHECK(Fuzz::allCanary(command->bytes + length, sizeof command->bytes - size_t(length)));

    const auto frame = Fuzz::exactBlock(size_t(length + Frame::Overhead));
    FUZZ_CHECK(buildFrame(command->bytes, length, frame.get()) == length + Frame::Overhead);
    const auto payload = Fuzz::exactBlock(size_t(length));
    int payloadLength = Fuzz::CanaryLength;
    FUZZ_CHECK(checkFrame(frame.get(), payload.get(), &payloadLength));
    FUZZ_CHECK(payloadLength == length);
    FUZZ_CHECK(std::memcmp(payload.get(), command->bytes, size_t(length)) == 0);
    return 0;
}

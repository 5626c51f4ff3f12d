/*
 * Packs output actions into a command of three header bytes and four bytes per record; the
 * cursor's distance from the buffer start is the length.
 */
#include "protocol/outaction.h"
#include "protocol/frame.h"

namespace {
constexpr unsigned char OutputCommandByte = 0x72;
constexpr unsigned char OutputCommandFixed = 0x01;
}

int buildOutputCommand(const QVector<OutAction> &outActions,
                       char (&buffer)[OutputCommand::BufferSize])
{
    const int records = qMin(outActions.size(), OutputCommand::MaxRecords);
    char *cursor = buffer;
    *cursor++ = char(OutputCommandByte);
    *cursor++ = char(OutputCommandFixed);
    *cursor++ = char(records);
    for (int i = 0; i < records; ++i) {
        // Kind fills the top three bits, number the low four: a red LED gives (1 << 5) | 2 = 0x22.
        const OutAction &action = outActions.at(i);
        *cursor++ = char(((action.outKind << 5) | (action.outNumber & 0x0F)) & 0xFF);
        *cursor++ = char(action.outState & 0xFF);
        putBigEndian16(quint16(action.outDuration & 0xFFFF), cursor);
    }
    return int(cursor - buffer);
}

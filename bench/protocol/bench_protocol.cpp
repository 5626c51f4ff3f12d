/*
 * Times the CRC, the notification decoder and the tag action parser with Google Benchmark, each on
 * a small input and on a large one. The builders make their inputs from fixed formulas and outside
 * the timed loops, so that runs can be compared and only the protocol code is measured.
 */
#include "protocol/eventnotification.h"
#include "protocol/frame.h"
#include "protocol/outaction.h"
#include "protocol/tagaction.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QVector>

namespace {

// 7 is odd, so the values 3, 10, 17 and so on pass through all 256 bytes before they repeat.
QByteArray pattern(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

// The README's worked notification: scanner SC01, barcode 1234, trigger.
QByteArray workedNotification()
{
    return QByteArray::fromHex("22 00 81 05 00 00 00 00 C2 00 05 31 20 32 33 34 01 00 00 04 53 43 30 31");
}

// The most a frame carries, 8090 bytes, with every block: a 255-byte EPC
// (hex, the dearest UID), a data block that fills the frame, buttons, a
// hardware address and a 255-byte UTF-8 scanner ID.
QByteArray largestNotification()
{
    QByteArray scannerId;
    // Each round adds 8 bytes, two of them for one character: 31 rounds make 248, and 7 fillers
    // reach 255 without cutting a character in half.
    while (scannerId.size() + 8 <= 255)
        scannerId += QByteArrayLiteral("Stra\xC3\x9F" "e-");
    scannerId += QByteArray(255 - scannerId.size(), 'x');

    QByteArray head = QByteArray::fromHex("22 00 83 07 00 00 00 00 84 01 FF") + pattern(255);
    QByteArray tail = QByteArray::fromHex("03 00 00 11 22 33 44 55 00 FF") + scannerId;
    // The head has 266 bytes, the tail 265, and 3 more are added below: of 8090 that leaves 7556,
    // written high byte first as 1D 84.
    const int dataCount = Frame::MaxPayload - head.size() - 3 - tail.size();
    head += char(dataCount >> 8);
    head += char(dataCount & 0xFF);
    head += char(0);
    return head + pattern(dataCount) + tail;
}

QString largestAction()
{
    const char *const parts[] = { "_LED-Green,1,5", "_BUZZ,2,7", "_LED-Yellow,8,300", "_VIBR,0,10",
                                  "_LOCK,4,70000", "_LED-Blue,0,20", "_LED-Red,2,15" };
    QString action = QStringLiteral("Sixty-three outputs");
    for (int i = 0; i < OutputCommand::MaxRecords; ++i)
        action += QLatin1String(parts[i % 7]);
    return action;
}

void crc(benchmark::State &state)
{
    const QByteArray bytes = state.range(0) == 9 ? QByteArrayLiteral("123456789")
                                                 : pattern(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(crc16(bytes.constData(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(crc)->Arg(9)->Arg(Frame::MaxSize);

void decode(benchmark::State &state, const QByteArray &payload)
{
    EventNotification event;
    // A refused payload would time only the refusal, so one decode is checked before the loop.
    if (!decodeNotification(payload.constData(), payload.size(), event, nullptr)) {
        state.SkipWithError("not a notification");
        return;
    }
    for (auto _ : state) {
        // Without DoNotOptimize the compiler could drop work whose result nobody reads.
        benchmark::DoNotOptimize(decodeNotification(payload.constData(), payload.size(), event, nullptr));
        benchmark::DoNotOptimize(event);
    }
}
BENCHMARK_CAPTURE(decode, worked_24_bytes, workedNotification());
BENCHMARK_CAPTURE(decode, largest_8090_bytes, largestNotification());

void parseAction(benchmark::State &state, const QString &action)
{
    QString text;
    QVector<OutAction> outActions;
    for (auto _ : state) {
        parseTagAction(action, text, outActions);
        benchmark::DoNotOptimize(outActions.data());
    }
    // The count left by the last round, shown beside the time, tells whether all parts were
    // parsed.
    state.counters["outputs"] = outActions.size();
}
BENCHMARK_CAPTURE(parseAction, one_part, QStringLiteral("Ok_LED-Green,0,10"));
BENCHMARK_CAPTURE(parseAction, 63_parts, largestAction());

} // namespace

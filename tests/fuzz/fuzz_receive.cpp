// FrameReceiver on a device that hands over fuzzer-chosen chunks, one per
// wait, so that chunking, the wait budget and the overflow rules run
// without a network.
//
// The input is a list of records: a two-byte big-endian header (bit 15: the
// stop flag is set as the record arrives, bit 14: reading it fails, bits
// 0..12: its length), then that many bytes, cut short at the input's end.
// Record 0 is held before the receive starts, and its bit 13 turns logging
// on; record k arrives in wait k, and its bit 13 ends that wait at once: the
// bytes came at once, or without bytes the wait gave up, as on a socket the
// peer closed. Waits beyond the last record bring nothing.
// The device keeps the clock the receiver reads (see ReceiveBudget).
#include "protocol/framereceiver.h"
#include "fuzzcheck.h"
#include "support/queuelines.h"
#include "support/referenceframe.h"
#include "stores/stringqueue.h"

#include <QIODevice>
#include <QVector>

#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// The receive budget as FrameReceiver keeps it today: 2000 ms of the
// device's clock from the first wait, in waits of at most 200 ms, however
// the bytes are cut up. A wait that brings a record takes DataWaitMs, one
// that brings nothing the whole time asked. The budget invariant and the
// reference verdict take the rule from here only.
namespace ReceiveBudget {
constexpr int BudgetMs = 2000;
constexpr int MaxWaitMs = 200;
constexpr int DataWaitMs = 1;

struct Wait
{
    qint64 startMs;
    int askedMs;
};

// No further wait may start at `nowMs` when the budget ends at `endMs`.
bool spent(qint64 nowMs, qint64 endMs)
{
    return nowMs >= endMs;
}

// What a wait that starts at `nowMs` asks for.
int waitMs(qint64 nowMs, qint64 endMs)
{
    return int(qMin<qint64>(MaxWaitMs, endMs - nowMs));
}

// The waits one receive asked the device for: short, and none past the budget.
bool respected(const QVector<Wait> &waits)
{
    for (const Wait &wait : waits) {
        if (wait.askedMs <= 0 || wait.askedMs > MaxWaitMs
            || wait.startMs + wait.askedMs > waits.first().startMs + BudgetMs) {
            return false;
        }
    }
    return true;
}
} // namespace ReceiveBudget

struct Record
{
    QByteArray bytes;
    bool stop = false;
    bool readFails = false;
    bool logging = false; // record 0
    bool atOnce = false;  // records 1...
};

// The time on the device's clock that a wait bringing `record` takes.
int waitTakesMs(const Record &record, int askedMs)
{
    if (record.atOnce)
        return 0;
    return record.bytes.isEmpty() ? askedMs : ReceiveBudget::DataWaitMs;
}

std::vector<Record> parseRecords(const uint8_t *data, size_t size)
{
    std::vector<Record> records;
    size_t at = 0;
    while (size - at >= 2) {
        const unsigned header = unsigned(data[at] << 8 | data[at + 1]);
        at += 2;
        const size_t length = qMin(size_t(header & 0x1FFF), size - at);
        Record record;
        record.bytes = QByteArray(reinterpret_cast<const char *>(data + at), int(length));
        record.stop = header & 0x8000;
        record.readFails = header & 0x4000;
        record.logging = header & 0x2000;
        record.atOnce = header & 0x2000;
        records.push_back(record);
        at += length;
    }
    if (records.empty())
        records.emplace_back();
    return records;
}

const Record &recordAt(const std::vector<Record> &records, int index)
{
    static const Record nothing;
    return size_t(index) < records.size() ? records[size_t(index)] : nothing;
}

class RecordDevice : public QIODevice
{
public:
    RecordDevice(const std::vector<Record> &records, std::atomic<bool> &stop)
        : records(records), stop(stop)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        arrive(0);
    }

    QVector<ReceiveBudget::Wait> waitsAsked;
    qint64 now = 0;

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return held.size() + QIODevice::bytesAvailable(); }

    bool waitForReadyRead(int msecs) override
    {
        waitsAsked.append({ now, msecs });
        arrive(waitsAsked.size());
        now += waitTakesMs(recordAt(records, waitsAsked.size()), msecs);
        return !held.isEmpty();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (readFails)
            return -1;
        const int count = int(qMin<qint64>(maxSize, held.size()));
        std::memcpy(data, held.constData(), size_t(count));
        held.remove(0, count);
        return count;
    }

    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void arrive(int index)
    {
        const Record &record = recordAt(records, index);
        held += record.bytes;
        readFails = record.readFails;
        if (record.stop)
            stop.store(true);
    }

    const std::vector<Record> &records;
    std::atomic<bool> &stop;
    QByteArray held;
    bool readFails = false;
};

struct Verdict
{
    FrameReceiver::Result result = FrameReceiver::Timeout;
    int waits = 0;
    QByteArray frame; // when Received or CrcError
};

bool isSound(const QByteArray &frame)
{
    const int length = frame.size();
    const quint16 stored = quint16(quint8(frame[length - 2]) | quint8(frame[length - 1]) << 8);
    return ReferenceFrame::crc(frame.left(length - 2)) == stored;
}

// The outcome the rules give, worked out on whole records: the stop flag is
// looked at before the bytes of a wait, the budget only before a wait, so
// bytes held are read even once it is spent; after a wait that gave up
// before its time nothing is waited for; all bytes held count against the
// largest frame, also those after a frame.
Verdict expectedVerdict(const std::vector<Record> &records)
{
    Verdict verdict;
    QByteArray stream;
    Record held = recordAt(records, 0);
    bool stop = held.stop;
    qint64 now = 0;
    qint64 budgetEnd = -1;
    bool gaveUp = false;
    const auto ends = [&verdict](FrameReceiver::Result result) {
        verdict.result = result;
        return verdict;
    };
    for (;;) {
        if (stop)
            return ends(FrameReceiver::Canceled);
        if (held.bytes.isEmpty()) {
            if (budgetEnd < 0)
                budgetEnd = now + ReceiveBudget::BudgetMs;
            if (ReceiveBudget::spent(now, budgetEnd) || gaveUp)
                return ends(FrameReceiver::Timeout);
            const int waitMs = ReceiveBudget::waitMs(now, budgetEnd);
            held = recordAt(records, ++verdict.waits);
            stop = stop || held.stop;
            const int tookMs = waitTakesMs(held, waitMs);
            gaveUp = held.bytes.isEmpty() && tookMs < waitMs;
            now += tookMs;
            continue;
        }
        if (stream.size() + held.bytes.size() > Frame::MaxSize)
            return ends(FrameReceiver::Overflow);
        if (held.readFails)
            return ends(FrameReceiver::ReadError);
        stream += held.bytes;
        held.bytes.clear();
        if (stream.size() < Frame::LengthKnownAt)
            continue;
        if (quint8(stream[0]) != Frame::StartByte)
            return ends(FrameReceiver::StartByteError);
        const int length = quint8(stream[1]) * 256 + quint8(stream[2]);
        if (length > Frame::MaxSize)
            return ends(FrameReceiver::Overflow);
        if (length < Frame::Overhead)
            return ends(FrameReceiver::StartByteError);
        if (stream.size() < length)
            continue;
        verdict.frame = stream.left(length);
        return ends(isSound(verdict.frame) ? FrameReceiver::Received : FrameReceiver::CrcError);
    }
}

QStringList expectedLog(const Verdict &verdict)
{
    switch (verdict.result) {
    case FrameReceiver::Received:
        return { QStringLiteral("EVT: << ") + ReferenceFrame::hexText(verdict.frame) };
    case FrameReceiver::CrcError:
        return { QStringLiteral("EVT: << ") + ReferenceFrame::hexText(verdict.frame),
                 QStringLiteral("EVT: Receive CRC error") };
    case FrameReceiver::Timeout:
        return { QStringLiteral("EVT: Receive timeout") };
    case FrameReceiver::Canceled:
        return { QStringLiteral("EVT: Receive response canceled") };
    case FrameReceiver::Overflow:
        return { QStringLiteral("EVT: Receive buffer overflow") };
    case FrameReceiver::StartByteError:
        return { QStringLiteral("EVT: Receive protocol start byte error") };
    case FrameReceiver::ReadError:
        return { QStringLiteral("EVT: Receive protocol: should never happen error") };
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<Record> records = parseRecords(data, size);
    const Verdict verdict = expectedVerdict(records);

    std::atomic<bool> stop { false };
    RecordDevice device(records, stop);
    FrameReceiver receiver(stop, [&device] { return device.now; });
    StringQueue log;
    const auto payload = Fuzz::exactBlock(size_t(Frame::MaxPayload));
    int payloadLength = Fuzz::CanaryLength;

    const bool logging = records.front().logging;
    const FrameReceiver::Result result =
        receiver.receive(device, payload.get(), &payloadLength, logging ? &log : nullptr);

    FUZZ_CHECK(ReceiveBudget::respected(device.waitsAsked));
    FUZZ_CHECK(result == verdict.result);
    // No wait after the frame is complete: one receive takes one frame.
    FUZZ_CHECK(device.waitsAsked.size() == verdict.waits);
    if (result == FrameReceiver::Received) {
        // The first frame of the stream, and a sound one.
        FUZZ_CHECK(payloadLength == verdict.frame.size() - Frame::Overhead);
        FUZZ_CHECK(QByteArray::fromRawData(payload.get(), payloadLength)
                   == verdict.frame.mid(4, payloadLength));
    } else {
        FUZZ_CHECK(payloadLength == Fuzz::CanaryLength);
        FUZZ_CHECK(Fuzz::allCanary(payload.get(), size_t(Frame::MaxPayload)));
    }
    FUZZ_CHECK(drainMessages(log) == (logging ? expectedLog(verdict) : QStringList()));
    return 0;
}

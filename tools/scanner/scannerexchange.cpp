/*
 * Plays one scanner request against a server over TCP and sorts what comes back into an
 * ExchangeResult. exchange() connects, writes the request, collects one frame in two stages
 * (enough for the header, then the declared length) and checks CRC and content. One deadline,
 * started before the connect, covers all the blocking waits, so a slow connect leaves less time
 * for the answer. Socket, clock and result are local to the call.
 */
#include "tools/scanner/scannerexchange.h"
#include "protocol/frame.h"
#include "protocol/outputcommanddescription.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>

namespace {

// Clamped at 0 because the socket's waitFor calls take a negative number as no time limit.
int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(0, deadline.remainingTime()));
}

QString hex16(quint16 value)
{
    return QStringLiteral("0x") + byteToHex(quint8(value >> 8)) + byteToHex(quint8(value & 0xFF));
}

} // namespace

ScannerExchange::ScannerExchange(const QHostAddress &address, quint16 port, int timeoutMs)
    : address(address),
      port(port),
      timeout(timeoutMs)
{
}

ExchangeResult ScannerExchange::exchange(const QByteArray &request) const
{
    ExchangeResult result;
    QElapsedTimer clock;
    clock.start();
    const QDeadlineTimer deadline(timeout);
    // Every return of exchange() goes through here, so the round trip is taken at that moment and
    // the bytes already in result.answer are returned with a failure too.
    const auto finish = [&](ExchangeResult::Outcome outcome, const QString &reason) {
        result.outcome = outcome;
        result.reason = reason;
        result.roundTripNs = clock.nsecsElapsed();
        return result;
    };

    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!socket.waitForConnected(remainingMs(deadline))) {
        // A connect that fails for another reason once the time is up still counts as a time-out,
        // not as a closed connection.
        if (socket.error() == QAbstractSocket::SocketTimeoutError || deadline.hasExpired()) {
            return finish(ExchangeResult::TimedOut,
                          QStringLiteral("No connection within %1 ms").arg(timeout));
        }
        return finish(ExchangeResult::Closed,
                      QStringLiteral("No connection: %1").arg(socket.errorString()));
    }
    result.localAddress = socket.localAddress();
    result.localPort = socket.localPort();
    result.peerAddress = socket.peerAddress();
    result.peerPort = socket.peerPort();

    // A failed write is not judged here: a server that closed early shows
    // up as a connection closed without answer below.
    socket.write(request);
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(remainingMs(deadline))) {
    }

    QByteArray &frame = result.answer;
    // At first the number of bytes needed to check the header; checkFrameHeader() then replaces it
    // with the length the frame declares.
    int expected = Frame::LengthKnownAt;
    bool lengthKnown = false;
    for (;;) {
        const qint64 available = socket.bytesAvailable();
        if (available > 0) {
            // Never more than the frame needs: a flood after it is not read.
            frame += socket.read(qMin<qint64>(available, expected - frame.size()));
            if (!lengthKnown && frame.size() >= Frame::LengthKnownAt) {
                const FrameHeader header = checkFrameHeader(frame.constData(), &expected);
                if (header == FrameHeader::BadStartByte) {
                    return finish(ExchangeResult::Malformed,
                                  QStringLiteral("Malformed answer: start byte 0x%1 instead of 0x02")
                                      .arg(byteToHex(static_cast<unsigned char>(frame.at(0)))));
                }
                if (header != FrameHeader::Ok) {
                    return finish(ExchangeResult::Malformed,
                                  QStringLiteral("Malformed answer: frame length %1 (6 to %2 allowed)")
                                      .arg(expected)
                                      .arg(Frame::MaxSize));
                }
                lengthKnown = true;
            }
            if (lengthKnown && frame.size() >= expected)
                break;
            continue;
        }
        // Tested only when nothing is left to read, so bytes that have already arrived are used
        // even if the time has run out meanwhile.
        if (deadline.hasExpired()) {
            if (frame.isEmpty())
                return finish(ExchangeResult::TimedOut,
                              QStringLiteral("No answer within %1 ms").arg(timeout));
            return finish(ExchangeResult::TimedOut,
                          QStringLiteral("Answer incomplete after %1 ms: %2 bytes arrived")
                              .arg(timeout)
                              .arg(frame.size()));
        }
        // A wait that ran out of time goes back to the loop head and ends at the deadline test
        // above, and bytes that came along with a close are read first. What remains is a lost
        // connection.
        if (!socket.waitForReadyRead(remainingMs(deadline))
            && socket.bytesAvailable() == 0
            && socket.error() != QAbstractSocket::SocketTimeoutError) {
            if (frame.isEmpty())
                return finish(ExchangeResult::Closed,
                              QStringLiteral("Connection closed without answer"));
            return finish(ExchangeResult::Malformed,
                          QStringLiteral("Malformed answer: connection closed after %1 of %2 bytes")
                              .arg(frame.size())
                              .arg(expected));
        }
    }

    QByteArray payload(expected - Frame::Overhead, Qt::Uninitialized);
    int payloadLength = 0;
    if (!checkFrame(frame.constData(), payload.data(), &payloadLength)) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(frame.constData());
        // The last two bytes hold the CRC, low byte first: 01 66 reads as 0x6601. The computed CRC
        // covers the bytes before them, 7 of a 9-byte frame.
        const quint16 stored = quint16(bytes[expected - 2] | (bytes[expected - 1] << 8));
        return finish(ExchangeResult::Malformed,
                      QStringLiteral("Malformed answer: CRC %1 instead of %2")
                          .arg(hex16(stored), hex16(crc16(frame.constData(), expected - 2))));
    }
    QString error;
    if (!describeOutputCommand(payload, result.outputs, error))
        return finish(ExchangeResult::Malformed, QStringLiteral("Malformed answer: %1").arg(error));
    return finish(ExchangeResult::Answered, QString());
}

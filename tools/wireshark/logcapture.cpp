/*
 * Rebuilds TCP conversations from the text lines of a server log. readLogCapture() feeds the lines
 * in file order to addLine(), which gathers peers and frames in one group until no connection is
 * open. endGroup() then writes the group as one conversation when it has a single peer, and
 * otherwise as made-up streams that pair notifications with answers. Both ways add packets to the
 * shared capture, which finish() sorts by time and hands over, so it has to come after the last
 * line.
 */
#include "tools/wireshark/logcapture.h"
#include "protocol/frame.h"

#include <QDateTime>
#include <QIODevice>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr quint16 DefaultServerPort = 20002;
// The server pauses this long before it answers a notification.
constexpr qint64 AnswerPauseUs = 500 * 1000;
// Made-up client ports count up from here, above the usual ephemeral range
// start, so that Wireshark picks the dissector by the server's lower port.
constexpr quint16 FirstMadeUpPort = 61000;

// Groups 1 to 7 are the date and time fields, 8 the message. The message matches lazily so that
// trailing white space stays out of it, which the exact comparisons in addLine() rely on.
const QRegularExpression &lineFormat()
{
    static const QRegularExpression format(QStringLiteral(
        "^(\\d{4})\\.(\\d{2})\\.(\\d{2})-(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3}) :: (.*?)\\s*$"));
    return format;
}

// "address:port" as the server logs it; the address may be IPv6 ("::1:5678").
bool parseEndpoint(const QString &text, TcpEndpoint &endpoint)
{
    // The last colon separates the port, since an IPv6 address has colons of its own: "::1:5678"
    // splits into "::1" and 5678.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // A colon at 0 means an empty address, -1 no colon at all; both are refused.
    if (colon <= 0 || !ok || port > 65535 || !endpoint.address.setAddress(text.left(colon)))
        return false;
    endpoint.port = quint16(port);
    return true;
}

// Frame bytes in the log's hex form, "02 00 09 FF|22 00 00|01 66 ".
bool parseHex(const QString &text, QByteArray &bytes)
{
    // Whole pairs of digits, at least one. The check comes before fromHex() because that skips
    // characters that are not hex instead of failing.
    static const QRegularExpression hexDigits(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
    QString digits = text;
    digits.remove(QLatin1Char(' ')).remove(QLatin1Char('|'));
    if (!hexDigits.match(digits).hasMatch())
        return false;
    bytes = QByteArray::fromHex(digits.toLatin1());
    return true;
}

// The bytes are one frame: a sound header that declares their number.
bool isWholeFrame(const QByteArray &bytes)
{
    // Fewer bytes than this do not hold the length yet, so the header must not be checked.
    if (bytes.size() < Frame::LengthKnownAt)
        return false;
    int declared = 0;
    return checkFrameHeader(bytes.constData(), &declared) == FrameHeader::Ok
           && declared == bytes.size();
}

// Also true for an IPv4-mapped IPv6 address, which toIPv4Address() converts.
bool isIpv4(const QHostAddress &address)
{
    bool ok = false;
    address.toIPv4Address(&ok);
    return ok;
}

} // namespace

LogCaptureBuilder::LogCaptureBuilder()
    : nextMadeUpPort(FirstMadeUpPort)
{
    // Stands in until a listen line is read, so a log that starts in the middle of a run still
    // gets a server endpoint.
    listening.address = QHostAddress(QHostAddress::AnyIPv4);
    listening.port = DefaultServerPort;
}

// Lines without the time stamp format, and messages of other kinds, change nothing. The group
// opens with the first peer or frame line and its endUs moves along with the lines that count.
void LogCaptureBuilder::addLine(const QString &line)
{
    const QRegularExpressionMatch match = lineFormat().match(line);
    if (!match.hasMatch())
        return;
    const QDate date(match.capturedRef(1).toInt(), match.capturedRef(2).toInt(),
                     match.capturedRef(3).toInt());
    const QTime time(match.capturedRef(4).toInt(), match.capturedRef(5).toInt(),
                     match.capturedRef(6).toInt(), match.capturedRef(7).toInt());
    // The log has milliseconds, the packets microseconds: .250 becomes 250000.
    const qint64 timeUs = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    const QString message = match.captured(8);

    static const QLatin1String listenPrefix("SRV: Start listening on ");
    static const QLatin1String peerPrefix("EVT: Connected to peer ");
    static const QLatin1String receivedPrefix("EVT: << ");
    static const QLatin1String sentPrefix("EVT: >> ");

    // The group must be written before `listening` changes, because serverFor() reads it while
    // writing. A listen line whose endpoint cannot be parsed keeps the earlier one.
    if (message.startsWith(listenPrefix) || message == QLatin1String("SRV: Terminated")) {
        // A new run or the end of one: whatever is still open ended with it.
        endGroup();
        TcpEndpoint endpoint;
        if (message.startsWith(listenPrefix) && parseEndpoint(message.mid(listenPrefix.size()), endpoint))
            listening = endpoint;
    } else if (message.startsWith(peerPrefix)) {
        TcpEndpoint peer;
        if (!parseEndpoint(message.mid(peerPrefix.size()), peer))
            return;
        // A group with no open connection holds stray frames only. It ends here, so that they do
        // not become part of the connection that starts now.
        if (inGroup && group.open == 0)
            endGroup();
        if (!inGroup) {
            inGroup = true;
            group.startUs = timeUs;
        }
        group.peers.append(peer);
        ++group.open;
        group.endUs = timeUs;
    } else if (message.startsWith(receivedPrefix) || message.startsWith(sentPrefix)) {
        // Inside this class Frame is the nested struct, not the protocol's Frame that
        // isWholeFrame() uses.
        Frame frame;
        frame.timeUs = timeUs;
        frame.toServer = message.startsWith(receivedPrefix);
        // Both prefixes have the same length, so the size of one serves for either direction.
        if (!parseHex(message.mid(receivedPrefix.size()), frame.bytes)) {
            ++capture.unreadableFrameLines;
            return;
        }
        if (!isWholeFrame(frame.bytes)) {
            ++capture.malformedFrameLines;
            return;
        }
        if (!inGroup) {
            inGroup = true;
            group.startUs = timeUs;
        }
        group.frames.append(frame);
        group.endUs = timeUs;
    } else if (message == QLatin1String("EVT: Terminated")) {
        // An end without a known start, as when the log begins within a connection, is ignored.
        if (!inGroup || group.open == 0)
            return;
        group.endUs = timeUs;
        // Two overlapping connections take the count through 1, 2, 1, 0 and so end up in one group
        // with two peers.
        if (--group.open == 0)
            endGroup();
    }
}

LogCapture LogCaptureBuilder::finish()
{
    endGroup();
    // The sort must be stable: the packets of a handshake share one time and have to keep their
    // order. Sorting is needed because paired streams are appended one after the other though
    // their times overlap.
    std::stable_sort(capture.packets.begin(), capture.packets.end(),
                     [](const CapturedPacket &a, const CapturedPacket &b) {
                         return a.timeUs < b.timeUs;
                     });
    LogCapture done = capture;
    // Only the collected packets and counts start afresh; the listening endpoint and the next
    // made-up port carry on.
    capture = LogCapture();
    return done;
}

void LogCaptureBuilder::endGroup()
{
    if (!inGroup)
        return;
    // With a single peer all frames of the group belong to it, so its real address and port can be
    // used.
    if (group.peers.size() == 1) {
        writeConnection(group);
    } else {
        if (group.peers.isEmpty())
            capture.framesOutsideConnections += group.frames.size();
        capture.overlappingConnections += group.peers.size();
        writePairs(group);
    }
    group = Group();
    inGroup = false;
}

void LogCaptureBuilder::writeConnection(const Group &connection)
{
    const TcpEndpoint &peer = connection.peers.first();
    TcpConversation conversation(peer, serverFor(peer.address));
    conversation.open(connection.startUs);
    for (const Frame &frame : connection.frames) {
        conversation.send(frame.toServer ? TcpConversation::Client : TcpConversation::Server,
                          frame.bytes, frame.timeUs);
    }
    // The server closes the connection once it has answered or given up.
    conversation.close(TcpConversation::Server, connection.endUs);
    append(conversation);
    ++capture.connectionStreams;
}

// Frames are taken in log order, so an answer can join only a notification logged before it. The
// streams use the peers' address if they all share one, else an unspecified address in the family
// of the first peer, or IPv4 without peers.
void LogCaptureBuilder::writePairs(const Group &overlapping)
{
    TcpEndpoint client;
    client.address = QHostAddress(QHostAddress::AnyIPv4);
    if (!overlapping.peers.isEmpty()) {
        const QHostAddress first = overlapping.peers.first().address;
        const bool shared = std::all_of(overlapping.peers.begin(), overlapping.peers.end(),
                                        [&first](const TcpEndpoint &peer) {
                                            return peer.address == first;
                                        });
        if (shared)
            client.address = first;
        else if (!isIpv4(first))
            client.address = QHostAddress(QHostAddress::AnyIPv6);
    }

    // These point into the group's frames, which stay unchanged until endGroup() resets the group
    // after this call.
    QVector<const Frame *> notifications;
    QVector<const Frame *> answers; // per notification, null when none
    QVector<const Frame *> loneAnswers;
    for (const Frame &frame : overlapping.frames) {
        if (frame.toServer) {
            notifications.append(&frame);
            answers.append(nullptr);
            continue;
        }
        int chosen = -1;
        // The newest unanswered notification at least 500 ms older wins. With notifications at 0
        // and 300 ms, an answer at 600 ms joins the first, one at 810 ms the second.
        for (int i = notifications.size() - 1; i >= 0 && chosen < 0; --i) {
            if (!answers[i] && notifications[i]->timeUs <= frame.timeUs - AnswerPauseUs)
                chosen = i;
        }
        // If none is old enough, the oldest unanswered one is taken, whatever its age.
        for (int i = 0; i < notifications.size() && chosen < 0; ++i) {
            if (!answers[i])
                chosen = i;
        }
        if (chosen >= 0)
            answers[chosen] = &frame;
        else
            loneAnswers.append(&frame);
    }

    // One of the two may be null, but not both: `first` and the closing time need a frame.
    const auto writeStream = [&](const Frame *notification, const Frame *answer) {
        client.port = nextMadeUpPort;
        // Wraps from 65535 to 61000, so a port comes back after 4536 streams.
        nextMadeUpPort = nextMadeUpPort == 65535 ? FirstMadeUpPort : quint16(nextMadeUpPort + 1);
        const Frame *first = notification ? notification : answer;
        TcpConversation conversation(client, serverFor(client.address));
        conversation.open(first->timeUs);
        if (notification)
            conversation.send(TcpConversation::Client, notification->bytes, notification->timeUs);
        if (answer)
            conversation.send(TcpConversation::Server, answer->bytes, answer->timeUs);
        conversation.close(TcpConversation::Server, (answer ? answer : notification)->timeUs);
        append(conversation);
        ++capture.pairedStreams;
    };
    for (int i = 0; i < notifications.size(); ++i)
        writeStream(notifications[i], answers[i]);
    for (const Frame *answer : loneAnswers)
        writeStream(nullptr, answer);
}

// A specific listening address is used as it is. For an unspecified one the address is chosen in
// the peer's family, which keeps both ends of the conversation in the same one; the port is the
// listening port either way.
TcpEndpoint LogCaptureBuilder::serverFor(const QHostAddress &peer) const
{
    TcpEndpoint server = listening;
    const bool unspecified = listening.address == QHostAddress(QHostAddress::AnyIPv4)
                             || listening.address == QHostAddress(QHostAddress::AnyIPv6)
                             || listening.address.isNull();
    if (!unspecified)
        return server;
    // A loopback peer reached the server on loopback; any other peer, on an
    // address the log does not name.
    const bool ipv4 = isIpv4(peer);
    // An IPv4-mapped peer is turned into plain IPv4 before it is tested for loopback.
    const bool loopback = ipv4 ? QHostAddress(peer.toIPv4Address()).isLoopback() : peer.isLoopback();
    if (loopback)
        server.address = QHostAddress(ipv4 ? QHostAddress::LocalHost : QHostAddress::LocalHostIPv6);
    else
        server.address = QHostAddress(ipv4 ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6);
    return server;
}

void LogCaptureBuilder::append(const TcpConversation &conversation)
{
    capture.packets += conversation.packets();
}

LogCapture readLogCapture(QIODevice &log)
{
    LogCaptureBuilder builder;
    QTextStream lines(&log);
    // Set before the first read, as the stream would otherwise decode with the system's locale.
    lines.setCodec("UTF-8");
    QString line;
    while (lines.readLineInto(&line))
        builder.addLine(line);
    return builder.finish();
}

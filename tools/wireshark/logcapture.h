#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include "tools/wireshark/tcpconversation.h"

#include <QString>
#include <QVector>

class QIODevice;

// The scanner connections of an OrvikDemo log file as TCP conversations.
struct LogCapture
{
    QVector<CapturedPacket> packets; // in time order
    int connectionStreams = 0;       // connections written as one stream each
    int overlappingConnections = 0;  // connections whose lines interleave with others'
    int pairedStreams = 0;           // streams of one notification and its answer
    int framesOutsideConnections = 0;
    int unreadableFrameLines = 0;  // frame lines not in hex
    int malformedFrameLines = 0;   // in hex, but not one whole frame
};

// Reads a log line by line ("yyyy.MM.dd-HH:mm:ss.zzz :: message", local
// time). A connection from "EVT: Connected to peer" to "EVT: Terminated"
// whose lines no other connection's lines interleave with becomes one TCP
// conversation with the peer's address and port. The log does not say
// which frame of overlapping connections belongs to which, so their frames
// become one conversation per notification with made-up ports, each answer
// joining the latest notification at least the server's 500 ms pause
// older. The server's address and port come from "SRV: Start listening";
// where it listened on every interface, a loopback peer gets the loopback
// address and any other an unspecified one (0.0.0.0 or ::). A frame line
// counts only when its bytes are one whole frame, as the server logs every
// frame it read or wrote: a sound header that declares their number. A CRC
// that does not match stays, so that the capture shows the frame the server
// dropped.
class LogCaptureBuilder
{
public:
    LogCaptureBuilder();

    void addLine(const QString &line);
    LogCapture finish();

private:
    struct Frame
    {
        qint64 timeUs = 0;
        bool toServer = true;
        QByteArray bytes;
    };

    // Connections that follow each other without a pause in which none was open.
    struct Group
    {
        QVector<TcpEndpoint> peers;
        qint64 startUs = 0;
        qint64 endUs = 0;
        int open = 0;
        QVector<Frame> frames;
    };

    void endGroup();
    void writeConnection(const Group &group);
    void writePairs(const Group &group);
    TcpEndpoint serverFor(const QHostAddress &peer) const;
    void append(const TcpConversation &conversation);

    LogCapture capture;
    TcpEndpoint listening;
    bool inGroup = false;
    Group group;
    quint16 nextMadeUpPort;
};

// The capture of a whole log read from `log` (open for reading) as UTF-8,
// line by line.
LogCapture readLogCapture(QIODevice &log);

#endif // LOGCAPTURE_H

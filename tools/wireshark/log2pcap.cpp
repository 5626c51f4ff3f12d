// orvikdemo-log2pcap: turns the frames of an OrvikDemo log file into a
// capture that Wireshark opens, for a user who could not capture the wire.

#include "tools/wireshark/logcapture.h"
#include "tools/wireshark/pcapfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

enum ExitCode {
    ExitWritten = 0,
    ExitFailed = 1,
    ExitUsage = 64,
};

// Adds a plain "s" for any number but 1: "1 packet", "0 packets", "2 packets". A thing with
// another plural does not fit here.
QString count(int number, const char *thing)
{
    return QStringLiteral("%1 %2%3").arg(number).arg(QLatin1String(thing),
                                                     number == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvikdemo-log2pcap"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the frames of an OrvikDemo log file (ovd.log) as a pcap capture with\n"
        "made-up TCP/IP headers and the log's timestamps (read as local time)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("log"), QStringLiteral("The log file to read."));
    parser.addPositionalArgument(QStringLiteral("pcap"), QStringLiteral("The capture file to write."));
    // parse() instead of process(), which would end the program by itself on a wrong option; this
    // way the help text and the exit codes stay under control here.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    // Asked before the arguments are counted, so that --help works without the two file names.
    if (parsed && parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return ExitWritten;
    }
    if (!parsed || parser.positionalArguments().size() != 2) {
        err << "orvikdemo-log2pcap: "
            << (parsed ? QStringLiteral("needs a log file and a capture file") : parser.errorText())
            << "\nUsage: orvikdemo-log2pcap LOG PCAP\n";
        return ExitUsage;
    }
    const QString logName = parser.positionalArguments().at(0);
    const QString pcapName = parser.positionalArguments().at(1);

    QFile log(logName);
    if (!log.open(QIODevice::ReadOnly | QIODevice::Text)) {
        err << "orvikdemo-log2pcap: Cannot read " << logName << ": " << log.errorString() << '\n';
        return ExitFailed;
    }
    // The log is read to its end before the capture file is opened for writing.
    const LogCapture capture = readLogCapture(log);

    QString error;
    // The log's name goes along so that the writer can refuse to write over it.
    if (!writePcapFile(pcapName, capture.packets, error, logName)) {
        err << "orvikdemo-log2pcap: " << error << '\n';
        return ExitFailed;
    }
    out << "Wrote " << count(capture.connectionStreams + capture.pairedStreams, "TCP stream")
        << " (" << count(capture.packets.size(), "packet") << ") to " << pcapName << '\n';
    out << count(capture.connectionStreams, "connection") << " as one stream each\n";
    // Frames outside any connection are paired too, so the connection count can be 0 here: a log
    // with just one notification and its answer gives "0 connections with interleaved lines and 2
    // frames outside any connection" and 1 stream.
    if (capture.pairedStreams > 0) {
        out << count(capture.overlappingConnections, "connection")
            << " with interleaved lines";
        if (capture.framesOutsideConnections > 0)
            out << " and " << count(capture.framesOutsideConnections, "frame")
                << " outside any connection";
        out << ": one stream per notification and its answer, paired by time, with "
               "made-up client ports (" << count(capture.pairedStreams, "stream") << ")\n";
    }
    // Skipped lines are reported but do not fail the run; the exit code stays ExitWritten.
    if (capture.unreadableFrameLines > 0)
        out << "Skipped " << count(capture.unreadableFrameLines, "frame line") << " not in hex\n";
    if (capture.malformedFrameLines > 0)
        out << "Skipped " << count(capture.malformedFrameLines, "frame line")
            << " not holding one whole frame\n";
    return ExitWritten;
}

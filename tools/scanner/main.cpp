// orvikdemo-scanner: a scanner on the command line, for trying an OrvikDemo
// server, its tag table and the network without hardware, and for loading it.

#include "protocol/frame.h"
#include "tools/scanner/loadrunner.h"
#include "tools/wireshark/pcapfile.h"
#include "tools/scanner/scannercommandline.h"
#include "tools/scanner/scannerexchange.h"
#include "runtime/commandline.h"
#include "runtime/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QTextStream>

#include <cstdio>

#if defined(Q_OS_WIN)
#include <io.h>
// The Windows C library spells this call with a leading underscore and declares it in io.h.
#define ovdIsATty _isatty
#else
#include <unistd.h>
#define ovdIsATty isatty
#endif

namespace {

// The help text in ScannerCommandLine lists these numbers for scripts, so a change here has to be
// made there too.
enum ExitCode {
    ExitAnswered = 0,
    ExitClosed = 1,
    ExitTimedOut = 2,
    ExitMalformed = 3,
    ExitUsage = 64,
};

int exitCodeFor(ExchangeResult::Outcome outcome)
{
    switch (outcome) {
    case ExchangeResult::Answered:
        return ExitAnswered;
    case ExchangeResult::Closed:
        return ExitClosed;
    case ExchangeResult::TimedOut:
        return ExitTimedOut;
    case ExchangeResult::Malformed:
        return ExitMalformed;
    }
    // Reached only with a value outside the four cases; it then counts as a failure and not as an
    // answer.
    return ExitClosed;
}

QString milliseconds(qint64 nanoseconds)
{
    return QString::number(double(nanoseconds) / 1e6, 'f', 1);
}

// A literal address is taken as it is, without a lookup. A name goes through a blocking lookup; on
// failure `error` holds the text to print and `address` is of no use.
bool resolveHost(const QString &host, QHostAddress &address, QString &error)
{
    if (address.setAddress(host))
        return true;
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.addresses().isEmpty()) {
        error = QStringLiteral("Host '%1' not found: %2").arg(host, info.errorString());
        return false;
    }
    address = info.addresses().first();
    // An IPv4 address wins wherever it stands in the list; the first address remains the choice
    // when the name has none.
    for (const QHostAddress &candidate : info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            address = candidate;
            break;
        }
    }
    return true;
}

// The exchange with made-up TCP/IP headers, for a user who may not capture
// the wire. Without a connection the capture holds no packet.
bool writeCapture(const QString &fileName, const QByteArray &request,
                  const ExchangeResult &result, qint64 startUs, QString &error)
{
    QVector<CapturedPacket> packets;
    if (result.localPort != 0) {
        TcpConversation connection({ result.localAddress, result.localPort },
                                   { result.peerAddress, result.peerPort });
        // Nanoseconds to microseconds: a round trip of 2,500,000 ns puts the end 2500 us after the
        // start. Only these two moments are known, so the opening and the request carry the start
        // time, the answer and the closing the end time.
        const qint64 endUs = startUs + result.roundTripNs / 1000;
        connection.open(startUs);
        connection.send(TcpConversation::Client, request, startUs);
        if (!result.answer.isEmpty())
            connection.send(TcpConversation::Server, result.answer, endUs);
        // The server closes after its answer or when it gives up; the
        // simulator when it stops waiting or rejects the answer.
        const bool serverCloses = result.outcome == ExchangeResult::Answered
                                  || result.outcome == ExchangeResult::Closed;
        connection.close(serverCloses ? TcpConversation::Server : TcpConversation::Client, endUs);
        packets = connection.packets();
    }
    return writePcapFile(fileName, packets, error);
}

// Sends the first request only and relies on there being one: a successful parse leaves at least
// one frame in `requests`.
int runSingle(const ScannerOptions &options, const ScannerExchange &exchange,
              QTextStream &out, QTextStream &err)
{
    const QByteArray &request = options.requests.first();
    // Read just before the exchange, so that it stands for the moment of the connect. The clock
    // counts milliseconds; the factor gives the microseconds that writeCapture expects.
    const qint64 startUs = QDateTime::currentMSecsSinceEpoch() * 1000;
    const ExchangeResult result = exchange.exchange(request);
    QString captureError;
    // A capture that can't be written is reported, but the exit code still tells only how the
    // exchange ended.
    if (!options.pcapFile.isEmpty()
        && !writeCapture(options.pcapFile, request, result, startUs, captureError)) {
        err << "orvikdemo-scanner: " << captureError << '\n';
    }
    if (options.verbose) {
        out << hexDump(QStringLiteral(">> "), request.constData(), request.size()) << '\n';
        if (!result.answer.isEmpty())
            out << hexDump(QStringLiteral("<< "), result.answer.constData(), result.answer.size())
                << '\n';
    }
    if (result.outcome == ExchangeResult::Answered) {
        if (result.outputs.isEmpty())
            out << "No outputs\n";
        for (const QString &line : result.outputs)
            out << line << '\n';
        out << "Round trip: " << milliseconds(result.roundTripNs) << " ms\n";
    } else {
        // The two streams have separate buffers; without this flush the hex dump could appear
        // after the error on a terminal.
        out.flush();
        err << "orvikdemo-scanner: " << result.reason << " (after "
            << milliseconds(result.roundTripNs) << " ms)\n";
    }
    return exitCodeFor(result.outcome);
}

int runLoad(const ScannerOptions &options, const ScannerExchange &exchange,
            QTextStream &out, QTextStream &err)
{
    // Progress only for a person watching; scripts reading stderr get none.
    const bool showProgress = ovdIsATty(fileno(stderr));
    LoadRunner::Progress progress;
    if (showProgress) {
        // Capturing `err` by reference is fine because run() calls this on the calling thread and
        // returns before the stream goes away.
        progress = [&err](int done, int total) {
            err << "\r" << done << "/" << total << " events done" << Qt::flush;
        };
    }
    const LoadRunner runner(exchange, options.concurrency);
    const LoadSummary summary = runner.run(options.requests, options.count, progress);
    // Overwrites the progress line with blanks. The longest one, two ten-digit numbers with the
    // slash and the words, has 33 characters, so 40 are enough.
    if (showProgress)
        err << "\r" << QString(40, QLatin1Char(' ')) << "\r" << Qt::flush;

    if (options.json) {
        out << summary.toJson() << '\n';
    } else {
        out << "Sent " << options.count << " events over " << options.concurrency
            << " connections to " << options.host << ':' << options.port << '\n';
        for (const QString &line : summary.toText())
            out << line << '\n';
    }
    // Success means that every event was answered. Otherwise one failure decides for all,
    // malformed before timed out before closed: with 998 of 1000 answered, one timed out and one
    // closed, the code is 2.
    if (summary.answered() == options.count)
        return ExitAnswered;
    if (summary.malformed() > 0)
        return ExitMalformed;
    if (summary.timeouts() > 0)
        return ExitTimedOut;
    return ExitClosed;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvikdemo-scanner"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    ScannerCommandLine commandLine;
    switch (commandLine.parse(QCoreApplication::arguments())) {
    case ScannerCommandLine::Help:
        out << commandLine.helpText();
        return ExitAnswered;
    case ScannerCommandLine::Version:
        out << "orvikdemo-scanner " << versionText() << '\n';
        return ExitAnswered;
    case ScannerCommandLine::UsageError:
        err << CommandLine::usageErrorText(QStringLiteral("orvikdemo-scanner"), commandLine.errorText());
        return ExitUsage;
    case ScannerCommandLine::Run:
        break;
    }

    const ScannerOptions &options = commandLine.options();
    QHostAddress address;
    QString error;
    if (!resolveHost(options.host, address, error)) {
        err << "orvikdemo-scanner: " << error << '\n';
        return ExitClosed;
    }
    const ScannerExchange exchange(address, options.port, options.timeoutMs);
    if (options.loadMode)
        return runLoad(options, exchange, out, err);
    return runSingle(options, exchange, out, err);
}

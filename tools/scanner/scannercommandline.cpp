#include "tools/scanner/scannercommandline.h"
#include "protocol/frame.h"
#include "protocol/notificationbuilder.h"

#include <QRegularExpression>

#include <limits>

namespace {

// One hour, which in milliseconds still fits the int that holds the time-out.
constexpr int MaxTimeoutMs = 3600 * 1000;
// Each connection slot is a thread with its own socket.
constexpr int MaxConcurrency = 10000;
constexpr int HardwareAddressSize = 6;

// Options that each decide the UID type; readRequests accepts at most one of them.
const char *const uidOptionNames[] = { "epc", "epc-tid", "barcode", "uid-type" };
// Options that describe an event and so can't be combined with --raw or --raw-frame. A new event
// option belongs in this list too, or it would be ignored without a word next to raw bytes.
const char *const eventOptionNames[] = { "epc", "epc-tid", "barcode", "uid-type", "uid",
                                         "scanner-id", "buttons", "data", "hw-address" };

// Hex bytes such as "E2001234", "00:11:22:33:44:55" or a frame pasted from a
// log line, "02 00 09 FF|22 00 00|01 66".
bool parseHex(const QString &text, QByteArray &bytes)
{
    // Separators are dropped wherever they stand, not only between bytes: "1:2" is read as the
    // single byte 0x12. The hyphen comes last in the class so that it stands for itself and not
    // for a range.
    static const QRegularExpression separators(QStringLiteral("[\\s:|-]"));
    // Digits must come in pairs, so "ABC" is refused. The check is needed because
    // QByteArray::fromHex skips characters that are not hex instead of failing. Empty text passes
    // and gives no bytes; callers that need some check for that themselves.
    static const QRegularExpression hexDigits(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
    QString digits = text;
    digits.remove(separators);
    if (!hexDigits.match(digits).hasMatch())
        return false;
    bytes = QByteArray::fromHex(digits.toLatin1());
    return true;
}

// Accepts decimal, or hex after 0x: "0xC2" gives 194, while "010" is plain 10 and not octal. Text
// that is no number, or one too large for 64 bits, fails through `ok`. `value` is overwritten even
// then, so callers may use it only after true.
bool parseNumber(const QString &text, qint64 minimum, qint64 maximum, qint64 &value)
{
    bool ok = false;
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = trimmed.mid(2).toLongLong(&ok, 16);
    else
        value = trimmed.toLongLong(&ok, 10);
    return ok && value >= minimum && value <= maximum;
}

} // namespace

// Options given a value name take a value, the others are switches. The defaults of host, port and
// timeout are ordinary texts that pass through the same checks as typed ones. The other value
// options have no default, so isSet() has to tell an absent option from an empty value.
ScannerCommandLine::ScannerCommandLine()
{
    parser.setApplicationDescription(QStringLiteral(
        "Simulates a networked scanner: sends event notifications to an OrvikDemo server\n"
        "and shows its answers. Exit codes: 0 answered, 1 closed without answer (or no\n"
        "connection), 2 timed out, 3 malformed answer, 64 usage error."));
    parser.addHelpOption();
    parser.addOptions({
        { QStringLiteral("host"), QStringLiteral("Server address or name (default 127.0.0.1)."),
          QStringLiteral("address"), QStringLiteral("127.0.0.1") },
        { QStringLiteral("port"), QStringLiteral("Server port (default 20002)."),
          QStringLiteral("port"), QStringLiteral("20002") },
        { QStringLiteral("timeout"),
          QStringLiteral("Milliseconds for connect and answer (default 5000)."),
          QStringLiteral("ms"), QStringLiteral("5000") },
        { QStringLiteral("scanner-id"), QStringLiteral("The scanner's identification text."),
          QStringLiteral("text") },
        { QStringLiteral("epc"), QStringLiteral("An EPC tag was read: its bytes in hex."),
          QStringLiteral("hex") },
        { QStringLiteral("epc-tid"), QStringLiteral("An EPC tag with TID was read: bytes in hex."),
          QStringLiteral("hex") },
        { QStringLiteral("barcode"), QStringLiteral("A barcode was read: its text."),
          QStringLiteral("text") },
        { QStringLiteral("uid-type"),
          QStringLiteral("Any UID type byte (decimal or 0x hex), with --uid for its bytes."),
          QStringLiteral("byte") },
        { QStringLiteral("uid"), QStringLiteral("UID bytes in hex for --uid-type."),
          QStringLiteral("hex") },
        { QStringLiteral("buttons"),
          QStringLiteral("Pressed buttons: comma-separated trigger, left, right, or none."),
          QStringLiteral("list") },
        { QStringLiteral("data"), QStringLiteral("A data block: its bytes in hex."),
          QStringLiteral("hex") },
        { QStringLiteral("hw-address"), QStringLiteral("Hardware address: six bytes in hex."),
          QStringLiteral("hex") },
        { QStringLiteral("raw"), QStringLiteral("Send these payload bytes (hex), framed."),
          QStringLiteral("hex") },
        { QStringLiteral("raw-frame"),
          QStringLiteral("Send these bytes (hex) exactly as given, unframed."),
          QStringLiteral("hex") },
        { QStringLiteral("count"),
          QStringLiteral("Load mode: send N events; --epc, --epc-tid, --barcode and "
                         "--uid then take comma-separated lists, used in turn."),
          QStringLiteral("n") },
        { QStringLiteral("concurrency"),
          QStringLiteral("Load mode: over K parallel connections (default 1)."),
          QStringLiteral("k") },
        { QStringLiteral("json"), QStringLiteral("Load mode: print the result as one JSON object.") },
        { QStringLiteral("pcap"),
          QStringLiteral("Write the frames sent and received to this file as a pcap "
                         "capture with made-up TCP/IP headers (one event only)."),
          QStringLiteral("file") },
        { { QStringLiteral("v"), QStringLiteral("verbose") },
          QStringLiteral("Print the frames sent and received in hex.") },
        // Long form only: -v is --verbose here.
        { QStringLiteral("version"), QStringLiteral("Show the version and exit.") },
    });
}

// Uses the parser's parse() and not process(), which would print messages and end the program by
// itself; here the caller decides on output and exit code. Help and version win over bad values
// and stray arguments, but not over an unknown option, which already fails in the parser.
ScannerCommandLine::Result ScannerCommandLine::parse(const QStringList &arguments)
{
    // Requests are appended further down, so without this reset a second parse would add to those
    // of the first.
    parsed = ScannerOptions();
    error.clear();
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return UsageError;
    }
    if (parser.isSet(QStringLiteral("help")))
        return Help;
    if (parser.isSet(QStringLiteral("version")))
        return Version;
    if (!parser.positionalArguments().isEmpty()) {
        fail(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
        return UsageError;
    }
    // readOptions must run first: it sets the load mode by which readRequests decides whether a
    // UID value is a list.
    if (!readOptions() || !readRequests())
        return UsageError;
    return Run;
}

// Returns false in every case, so that a check can store its message and leave with one `return
// fail(...)`.
bool ScannerCommandLine::fail(const QString &text)
{
    error = text;
    return false;
}

bool ScannerCommandLine::readOptions()
{
    qint64 number = 0;
    parsed.host = parser.value(QStringLiteral("host"));
    if (parsed.host.trimmed().isEmpty())
        return fail(QStringLiteral("--host: empty address"));

    const QString port = parser.value(QStringLiteral("port"));
    if (!parseNumber(port, 1, 65535, number))
        return fail(QStringLiteral("--port: '%1' is not a port number (1 to 65535)").arg(port));
    parsed.port = quint16(number);

    const QString timeout = parser.value(QStringLiteral("timeout"));
    if (!parseNumber(timeout, 1, MaxTimeoutMs, number))
        return fail(QStringLiteral("--timeout: '%1' is not a number of milliseconds "
                                   "(1 to %2)").arg(timeout).arg(MaxTimeoutMs));
    parsed.timeoutMs = int(number);

    parsed.verbose = parser.isSet(QStringLiteral("verbose"));
    parsed.json = parser.isSet(QStringLiteral("json"));
    // Any one of the three options switches to load mode. It has to be settled before the --pcap
    // check below.
    parsed.loadMode = parsed.json || parser.isSet(QStringLiteral("count"))
                      || parser.isSet(QStringLiteral("concurrency"));
    if (parser.isSet(QStringLiteral("count"))) {
        const QString count = parser.value(QStringLiteral("count"));
        // The upper limit is that of int, so the conversion two lines on can't overflow; the
        // number itself is read as 64 bits.
        if (!parseNumber(count, 1, std::numeric_limits<int>::max(), number))
            return fail(QStringLiteral("--count: '%1' is not a positive number").arg(count));
        parsed.count = int(number);
    }
    if (parser.isSet(QStringLiteral("concurrency"))) {
        const QString concurrency = parser.value(QStringLiteral("concurrency"));
        if (!parseNumber(concurrency, 1, MaxConcurrency, number))
            return fail(QStringLiteral("--concurrency: '%1' is not a number from 1 to %2")
                            .arg(concurrency)
                            .arg(MaxConcurrency));
        // More connections than events would leave threads with nothing to do: --count 3 with
        // --concurrency 8 uses 3. The count must therefore be read first; without --count its
        // default is the limit.
        parsed.concurrency = qMin(int(number), parsed.count);
    }
    if (parser.isSet(QStringLiteral("pcap"))) {
        parsed.pcapFile = parser.value(QStringLiteral("pcap"));
        if (parsed.pcapFile.isEmpty())
            return fail(QStringLiteral("--pcap: empty file name"));
        if (parsed.loadMode)
            return fail(QStringLiteral("--pcap records one event; it takes no --count, "
                                       "--concurrency or --json"));
    }
    return true;
}

bool ScannerCommandLine::readRequests()
{
    const bool raw = parser.isSet(QStringLiteral("raw"));
    const bool rawFrame = parser.isSet(QStringLiteral("raw-frame"));
    if (raw || rawFrame) {
        if (raw && rawFrame)
            return fail(QStringLiteral("choose one of --raw and --raw-frame"));
        for (const char *name : eventOptionNames) {
            if (parser.isSet(QLatin1String(name))) {
                return fail(QStringLiteral("--%1 sends bytes as given and takes no --%2")
                                .arg(QLatin1String(raw ? "raw" : "raw-frame"),
                                     QLatin1String(name)));
            }
        }
        const QString option = QLatin1String(raw ? "raw" : "raw-frame");
        QByteArray bytes;
        if (!parseHex(parser.value(option), bytes))
            return fail(QStringLiteral("--%1: '%2' is not hexadecimal bytes")
                            .arg(option, parser.value(option)));
        if (rawFrame) {
            if (bytes.isEmpty())
                return fail(QStringLiteral("--raw-frame: no bytes to send"));
            parsed.requests.append(bytes);
            return true;
        }
        if (bytes.size() > Frame::MaxPayload)
            return fail(QStringLiteral("--raw: %1 bytes do not fit one frame (at most %2)")
                            .arg(bytes.size())
                            .arg(Frame::MaxPayload));
        QByteArray frame(bytes.size() + Frame::Overhead, Qt::Uninitialized);
        buildFrame(bytes.constData(), bytes.size(), frame.data());
        parsed.requests.append(frame);
        return true;
    }

    NotificationContent event;
    if (parser.isSet(QStringLiteral("scanner-id"))) {
        event.hasScannerId = true;
        event.scannerId = parser.value(QStringLiteral("scanner-id")).toUtf8();
    }
    if (parser.isSet(QStringLiteral("buttons"))) {
        event.hasButtons = true;
        const QString list = parser.value(QStringLiteral("buttons"));
        const QStringList names = list.split(QLatin1Char(','));
        for (const QString &name : names) {
            const QString word = name.trimmed().toLower();
            if (word == QLatin1String("trigger"))
                event.buttonBits |= NotificationContent::Trigger;
            else if (word == QLatin1String("left"))
                event.buttonBits |= NotificationContent::Left;
            else if (word == QLatin1String("right"))
                event.buttonBits |= NotificationContent::Right;
            else if (word != QLatin1String("none") || names.size() > 1)
                return fail(QStringLiteral("--buttons: '%1' is not a list of trigger, left and "
                                           "right, or none").arg(list));
        }
    }
    if (parser.isSet(QStringLiteral("data"))) {
        event.hasData = true;
        if (!parseHex(parser.value(QStringLiteral("data")), event.data))
            return fail(QStringLiteral("--data: '%1' is not hexadecimal bytes")
                            .arg(parser.value(QStringLiteral("data"))));
    }
    if (parser.isSet(QStringLiteral("hw-address"))) {
        event.hasHardwareAddress = true;
        const QString text = parser.value(QStringLiteral("hw-address"));
        if (!parseHex(text, event.hardwareAddress) || event.hardwareAddress.size() != HardwareAddressSize)
            return fail(QStringLiteral("--hw-address: '%1' is not six bytes in hex").arg(text));
    }

    QString uidOption;
    for (const char *name : uidOptionNames) {
        if (!parser.isSet(QLatin1String(name)))
            continue;
        if (!uidOption.isEmpty())
            return fail(QStringLiteral("--%1 and --%2: choose one of --epc, --epc-tid, --barcode "
                                       "and --uid-type").arg(uidOption, QLatin1String(name)));
        uidOption = QLatin1String(name);
    }
    if (parser.isSet(QStringLiteral("uid")) && uidOption != QLatin1String("uid-type"))
        return fail(QStringLiteral("--uid needs --uid-type for its type byte"));

    // Without a UID option the notification carries no UID block; load mode
    // then sends the same event every time.
    QStringList values;
    QString valueOption = uidOption;
    if (uidOption == QLatin1String("uid-type")) {
        qint64 type = 0;
        const QString text = parser.value(uidOption);
        if (!parseNumber(text, 0, 0xFF, type))
            return fail(QStringLiteral("--uid-type: '%1' is not a byte (0 to 255, or 0x00 to "
                                       "0xFF)").arg(text));
        event.hasUid = true;
        event.uidType = quint8(type);
        valueOption = QStringLiteral("uid");
        values.append(parser.value(valueOption)); // absent: a UID of length 0
    } else if (!uidOption.isEmpty()) {
        event.hasUid = true;
        if (uidOption == QLatin1String("barcode")) {
            event.uidType = NotificationContent::UidBarcode;
        } else {
            event.uidType = NotificationContent::UidEpc;
            event.uidSubType = uidOption == QLatin1String("epc") ? NotificationContent::EpcOnly
                                                                 : NotificationContent::EpcWithTid;
        }
        values.append(parser.value(valueOption));
    } else {
        values.append(QString());
    }
    if (parsed.loadMode && event.hasUid) {
        values = values.first().split(QLatin1Char(','));
        if (values.contains(QString()))
            return fail(QStringLiteral("--%1: empty entry in the list '%2'")
                            .arg(valueOption, parser.value(valueOption)));
    }

    for (const QString &value : qAsConst(values)) {
        if (event.hasUid) {
            if (event.uidType == NotificationContent::UidBarcode && uidOption == QLatin1String("barcode"))
                event.uid = value.toUtf8();
            else if (!parseHex(value, event.uid))
                return fail(QStringLiteral("--%1: '%2' is not hexadecimal bytes")
                                .arg(valueOption, value));
        }
        QByteArray payload;
        QString reason;
        if (!buildNotification(event, payload, reason))
            return fail(reason);
        QByteArray frame(payload.size() + Frame::Overhead, Qt::Uninitialized);
        buildFrame(payload.constData(), payload.size(), frame.data());
        parsed.requests.append(frame);
    }
    return true;
}

/*
 * Answers the read-only routes from the current state of the host, the event ring, the event
 * stream and the message ring. `addTo` binds each path to a private handler; the metrics and
 * status handlers only wrap the public methods that build their content. `notReadyReasons` alone
 * judges readiness, and both /readyz and the status use it, so they follow the same rules. The
 * history writer and the MQTT publisher may be null: each use checks for that and leaves out the
 * figures that depend on them.
 */
#include "web/apiroutes.h"
#include "web/eventring.h"
#include "web/eventstream.h"
#include "web/messagering.h"
#include "web/metricstext.h"
#include "web/processstats.h"
#include "web/querylimit.h"
#include "web/webrecord.h"
#include "web/webroutes.h"
#include "history/historywriter.h"
#include "host/ovdhost.h"
#include "mqtt/mqttpublisher.h"
#include "runtime/version.h"
#include "stores/eventresult.h"

#include <QJsonArray>

namespace {

// The names go out in the status JSON, so changing one changes the API. The switch has no default,
// which lets a compiler that checks enum switches report a state added later; the empty string
// covers a value outside the enum. The two functions after this one follow the same pattern.
const char *historyStateName(HistoryWriter::State state)
{
    switch (state) {
    case HistoryWriter::Starting:
        return "starting";
    case HistoryWriter::Writing:
        return "writing";
    case HistoryWriter::Failing:
        return "failing";
    case HistoryWriter::Stopped:
        return "stopped";
    }
    return "";
}

// The status keeps connecting, reconnecting, refused and stopped apart, while `notReadyReasons`
// treats them alike as not connected.
const char *mqttStateName(MqttStatus::State state)
{
    switch (state) {
    case MqttStatus::Connecting:
        return "connecting";
    case MqttStatus::Connected:
        return "connected";
    case MqttStatus::Reconnecting:
        return "reconnecting";
    case MqttStatus::Refused:
        return "refused";
    case MqttStatus::Stopped:
        return "stopped";
    }
    return "";
}

const char *listenStateName(ListenOutcome::State state)
{
    switch (state) {
    case ListenOutcome::Pending:
        return "pending";
    case ListenOutcome::Listening:
        return "listening";
    case ListenOutcome::Failed:
        return "failed";
    }
    return "";
}

// An invalid time becomes JSON null instead of an empty string, so a client can tell "no time"
// without parsing text.
QJsonValue timeValue(const QDateTime &time)
{
    return time.isValid() ? QJsonValue(time.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

} // namespace

ApiRoutes::ApiRoutes(const OvdHost *host, const EventRing *ring, const EventStream *stream,
                     const MessageRing *messages)
    : host(host),
      ring(ring),
      stream(stream),
      messages(messages)
{
}

void ApiRoutes::addTo(WebRoutes &routes) const
{
    // The handlers are bound to `this`, so this object must stay alive for as long as the routes
    // can be called.
    routes.add("GET", QStringLiteral("/livez"), WebRoutes::member(this, &ApiRoutes::live));
    routes.add("GET", QStringLiteral("/readyz"), WebRoutes::member(this, &ApiRoutes::ready));
    routes.add("GET", QStringLiteral("/metrics"), WebRoutes::member(this, &ApiRoutes::metricsAnswer));
    routes.add("GET", QStringLiteral("/api/v1/status"), WebRoutes::member(this, &ApiRoutes::statusAnswer));
    routes.add("GET", QStringLiteral("/api/v1/events"), WebRoutes::member(this, &ApiRoutes::events));
    routes.add("GET", QStringLiteral("/api/v1/events/stream"), WebRoutes::member(this, &ApiRoutes::eventStream));
}

// Answered on the Qt thread: that it comes at all shows the event loop runs.
WebResponse ApiRoutes::live(const WebRequest &) const
{
    return WebResponse::text(200, QByteArrayLiteral("ok\n"));
}

WebResponse ApiRoutes::ready(const WebRequest &) const
{
    const QStringList reasons = notReadyReasons();
    // Both outcomes have the same body shape: 200 with true and an empty list, or 503 with false
    // and the reasons. A probe that looks only at the status code therefore needs no parsing.
    return WebResponse::json(reasons.isEmpty() ? 200 : 503,
                             QJsonObject{{QStringLiteral("ready"), reasons.isEmpty()},
                                         {QStringLiteral("reasons"), QJsonArray::fromStringList(reasons)}});
}

QStringList ApiRoutes::notReadyReasons() const
{
    // The checks are independent, so several reasons can come back at once: a failed listen
    // together with a failing history gives two entries.
    QStringList reasons;
    const ListenOutcome &outcome = host->listenOutcome();
    if (outcome.state() == ListenOutcome::Pending)
        reasons.append(QStringLiteral("not listening for scanners yet"));
    else if (outcome.state() == ListenOutcome::Failed)
        reasons.append(QStringLiteral("cannot listen for scanners: %1").arg(outcome.errorText()));
    // A history that has not had an event to write yet is ready.
    if (const HistoryWriter *history = host->historyWriter()) {
        // The status is taken once, so that the state and the problem text come from the same
        // reading. Only Failing adds a reason; Starting, Writing and Stopped do not.
        const HistoryWriter::Status status = history->status();
        if (status.state == HistoryWriter::Failing)
            reasons.append(QStringLiteral("history not written: %1").arg(status.problem));
    }
    if (const MqttPublisher *publisher = host->mqttPublisher()) {
        const MqttStatus status = publisher->status();
        // Stricter than the history check: Connecting and Reconnecting count as well, so with a
        // publisher present /readyz answers 503 until the broker connection is up, and again
        // whenever it is lost.
        if (status.state != MqttStatus::Connected)
            reasons.append(status.text);
    }
    return reasons;
}

WebResponse ApiRoutes::metricsAnswer(const WebRequest &) const
{
    WebResponse response = WebResponse::text(200, metrics());
    // Replaces the content type that `text` chose with the one that belongs to the metrics format.
    response.contentType = MetricsText::contentType();
    return response;
}

QByteArray ApiRoutes::metrics() const
{
    MetricsText out;
    // One copy of the counts serves all the figures taken from it below, so they belong to the
    // same reading.
    const ServerCounts counts = host->counts();
    out.counter("orvikdemo_connections_accepted_total", double(counts.accepted),
                "Scanner connections handed to an event thread.");
    out.counter("orvikdemo_connections_refused_total", double(counts.refused),
                "Scanner connections closed at once: not in Listen.AllowFrom, or no room.");
    out.gauge("orvikdemo_connections_open", counts.connected, "Scanner connections being served now.");
    // The family is declared once, ahead of its samples, which share its name and differ by label.
    out.family("orvikdemo_events_total", MetricsText::Counter,
               "Scanner exchanges by how they ended.");
    // Results with a count of zero are written too, so each series exists before its first event.
    // The enum value is the index into `byResult`, so that array needs room for each result listed
    // in `EventResultNames`.
    for (const EventResultName &entry : EventResultNames) {
        out.sample("orvikdemo_events_total", double(counts.byResult[int(entry.result)]),
                   {{QByteArrayLiteral("result"), QString::fromLatin1(entry.name)}});
    }
    out.counter("orvikdemo_answers_not_sent_total", double(counts.answersNotSent),
                "Answers that did not reach their scanner.");

    // Buckets and sum come from one snapshot, and the loops only copy them into the lists that
    // `histogram` takes, in unchanged order. The sum is held in milliseconds but the metric is in
    // seconds: 1500 becomes 1.5.
    const AnswerLatency::Snapshot latency = host->answerLatency().snapshot();
    QList<double> bounds;
    for (const double bound : AnswerLatency::Bounds)
        bounds.append(bound);
    QList<quint64> buckets;
    for (const quint64 count : latency.buckets)
        buckets.append(count);
    out.histogram("orvikdemo_answer_duration_seconds",
                  "From the decoded notification to the answer handed to the system, "
                  "the protocol's 0.5 s pause included; answered exchanges only.",
                  bounds, buckets, double(latency.sumMs) / 1000.0);

    // Without a history these metrics are missing rather than zero, so a disabled history does not
    // look like an idle one. The MQTT metrics work the same way.
    if (const HistoryWriter *history = host->historyWriter()) {
        const HistoryWriter::Status status = history->status();
        out.counter("orvikdemo_history_written_total", double(status.written), "Events written to the history.");
        out.counter("orvikdemo_history_failures_total", double(status.failures),
                    "Attempts to open or write the history that failed.");
        out.counter("orvikdemo_history_lost_total", double(status.lost),
                    "Events not kept: the history's queue was full.");
        out.gauge("orvikdemo_history_queue_events", status.waiting, "Events waiting to be written.");
        out.gauge("orvikdemo_history_failing", status.state == HistoryWriter::Failing ? 1 : 0,
                  "1 while the history cannot be written.");
    }
    if (const MqttPublisher *publisher = host->mqttPublisher()) {
        const MqttStatus status = publisher->status();
        out.gauge("orvikdemo_mqtt_connected", status.state == MqttStatus::Connected ? 1 : 0,
                  "1 while the broker connection is up.");
        out.counter("orvikdemo_mqtt_published_total", double(status.published),
                    "Events the broker acknowledged.");
        // Two causes share this counter: 3 dropped and 2 refused show as 5. The status JSON
        // reports them separately.
        out.counter("orvikdemo_mqtt_dropped_total", double(status.dropped + status.refused),
                    "Events dropped: the queue was full, or the library refused the message.");
        out.gauge("orvikdemo_mqtt_queue_events", double(status.queued), "Events not yet acknowledged.");
    }
    out.gauge("orvikdemo_web_stream_clients", stream->clientCount(), "Clients of the event stream.");
    out.counter("orvikdemo_web_stream_dropped_total", double(stream->droppedCount()),
                "Event stream clients dropped because they did not keep up.");

    out.family("orvikdemo_build_info", MetricsText::Gauge, "The program's version.");
    // The value is a constant 1; the information is in the label, where queries can join it to
    // other series.
    out.sample("orvikdemo_build_info", 1, {{QByteArrayLiteral("version"), versionText()}});

    // A negative figure means there is no value to report, and its metric is left out instead of
    // being written as a wrong number. Zero is a real value and is written.
    const ProcessStats process = ProcessStats::current();
    if (process.cpuSeconds >= 0)
        out.counter("process_cpu_seconds_total", process.cpuSeconds, "User and system CPU time in seconds.");
    if (process.residentBytes >= 0)
        out.gauge("process_resident_memory_bytes", process.residentBytes, "Resident memory in bytes.");
    if (process.startTime >= 0)
        out.gauge("process_start_time_seconds", process.startTime, "Start of the process since the epoch in seconds.");
    if (process.openDescriptors >= 0)
        out.gauge("process_open_fds", process.openDescriptors, "Open file descriptors.");
    return out.text();
}

WebResponse ApiRoutes::statusAnswer(const WebRequest &) const
{
    return WebResponse::json(200, status());
}

QJsonObject ApiRoutes::status() const
{
    // The counts are cast to double throughout because JSON numbers are doubles in Qt; whole
    // numbers stay exact up to 2^53.
    const ServerCounts counts = host->counts();
    QJsonObject byResult;
    for (const EventResultName &entry : EventResultNames)
        byResult.insert(QLatin1String(entry.name), double(counts.byResult[int(entry.result)]));

    const ListenOutcome &outcome = host->listenOutcome();
    // Starts with the address and port the host was set up with, so they are shown even while
    // listening is pending or has failed. An empty list of allowed peers becomes null.
    QJsonObject listen{
        {QStringLiteral("state"), QLatin1String(listenStateName(outcome.state()))},
        {QStringLiteral("address"), host->listenAddress()},
        {QStringLiteral("port"), host->listenPort()},
        {QStringLiteral("allowed_peers"), host->allowedPeers().isEmpty() ? QJsonValue() : host->allowedPeers()},
    };
    // `insert` replaces the value of an existing key, so once the server listens the address and
    // port are those of the outcome. "error" appears only after a failure.
    if (outcome.state() == ListenOutcome::Listening) {
        listen.insert(QStringLiteral("address"), outcome.address().toString());
        listen.insert(QStringLiteral("port"), outcome.port());
    } else if (outcome.state() == ListenOutcome::Failed) {
        listen.insert(QStringLiteral("error"), outcome.errorText());
    }

    QJsonObject result{
        {QStringLiteral("version"), versionText()},
        {QStringLiteral("ready"), notReadyReasons().isEmpty()},
        {QStringLiteral("listen"), listen},
        {QStringLiteral("counts"),
         QJsonObject{
             {QStringLiteral("connected"), counts.connected},
             {QStringLiteral("events"), double(counts.events)},
             {QStringLiteral("answers_not_sent"), double(counts.answersNotSent)},
             {QStringLiteral("last_event"), timeValue(counts.lastEvent)},
             {QStringLiteral("accepted"), double(counts.accepted)},
             {QStringLiteral("refused"), double(counts.refused)},
             {QStringLiteral("by_result"), byResult},
         }},
    };
    // "enabled" is present either way, the other keys only with a writer, so clients should look
    // at it first. The mqtt object below is built by the same rule.
    QJsonObject history{{QStringLiteral("enabled"), host->historyWriter() != nullptr}};
    if (const HistoryWriter *writer = host->historyWriter()) {
        const HistoryWriter::Status status = writer->status();
        history.insert(QStringLiteral("state"), QLatin1String(historyStateName(status.state)));
        // No problem is reported as null, not as an empty string.
        history.insert(QStringLiteral("problem"), status.problem.isEmpty() ? QJsonValue() : status.problem);
        history.insert(QStringLiteral("written"), double(status.written));
        history.insert(QStringLiteral("waiting"), status.waiting);
        history.insert(QStringLiteral("lost"), double(status.lost));
    }
    result.insert(QStringLiteral("history"), history);
    QJsonObject mqtt{{QStringLiteral("enabled"), host->mqttPublisher() != nullptr}};
    if (const MqttPublisher *publisher = host->mqttPublisher()) {
        const MqttStatus status = publisher->status();
        mqtt.insert(QStringLiteral("state"), QLatin1String(mqttStateName(status.state)));
        mqtt.insert(QStringLiteral("text"), status.text);
        mqtt.insert(QStringLiteral("queued"), double(status.queued));
        mqtt.insert(QStringLiteral("published"), double(status.published));
        mqtt.insert(QStringLiteral("dropped"), double(status.dropped));
        mqtt.insert(QStringLiteral("refused"), double(status.refused));
    }
    result.insert(QStringLiteral("mqtt"), mqtt);
    result.insert(QStringLiteral("stream_clients"), stream->clientCount());
    result.insert(QStringLiteral("messages"), messages->json());
    return result;
}

WebResponse ApiRoutes::events(const WebRequest &request) const
{
    int limit = 0;
    // The ring's capacity is the upper bound because it never holds more records. A bad limit ends
    // in a 400 before the ring is read.
    if (!queryLimit(request.queryValue(QStringLiteral("limit")), DefaultEventLimit, EventRing::Capacity, limit)) {
        return WebResponse::error(
            400, QStringLiteral("limit must be a whole number from 1 to %1").arg(EventRing::Capacity));
    }
    // The records are joined as written, not parsed again.
    QByteArray body("{\"events\":[");
    // Newest first. An empty ring gives {"events":[]}, and two records a and b give
    // {"events":[a,b]}: the comma goes before each record but the first. Since nothing checks the
    // joined text, `webRecord` must return one complete JSON value.
    const QVector<ScannerEvent> events = ring->newest(limit);
    for (int i = 0; i < events.size(); ++i) {
        if (i > 0)
            body += ',';
        body += webRecord(format, events.at(i));
    }
    body += "]}";
    return WebResponse::json(200, body);
}

WebResponse ApiRoutes::eventStream(const WebRequest &request) const
{
    // This only marks the response as a stream; no client is added to the EventStream here.
    WebResponse response = WebResponse::stream();
    // HEAD asks what a GET would get, without opening a stream.
    if (request.method == "HEAD")
        response.eventStream = false;
    return response;
}

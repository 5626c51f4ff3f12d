#include "runtime/messagesink.h"

#include <QMutexLocker>

namespace {

// Lines kept for the repeat check; beyond this the oldest are forgotten, so
// that lines that name a scanner or an event cannot grow it without end.
constexpr int MaxRememberedLines = 256;

void writeLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fputs(bytes.constData(), stream);
    std::fflush(stream);
}

} // namespace

MessageSink::MessageSink(std::FILE *stream, QObject *parent)
    : QObject(parent),
      stream(stream)
{
    // Faces in other threads take the lines through queued connections.
    qRegisterMetaType<MessageSink::Level>();
}

void MessageSink::post(Level level, const QString &text)
{
    QString line = text;
    {
        QMutexLocker locker(&mutex);
        auto known = repeats.find(text);
        if (known != repeats.end() && known->lastWritten.isValid()
            && !known->lastWritten.hasExpired(RepeatIntervalMs)) {
            ++known->heldBack;
            return;
        }
        if (known == repeats.end()) {
            if (repeats.size() >= MaxRememberedLines) {
                // Forget those not repeated within the interval; they count
                // as new when they come again.
                for (auto it = repeats.begin(); it != repeats.end();) {
                    if (it->lastWritten.hasExpired(RepeatIntervalMs) && it->heldBack == 0)
                        it = repeats.erase(it);
                    else
                        ++it;
                }
            }
            if (repeats.size() >= MaxRememberedLines)
                repeats.clear();
            known = repeats.insert(text, Repeat());
        }
        if (known->heldBack > 0) {
            line += QStringLiteral(" (%1 more like it not shown)").arg(known->heldBack);
            known->heldBack = 0;
        }
        known->lastWritten.start();
        if (stream)
            writeLine(stream, line);
    }
    emit message(level, line);
}

void postMessage(MessageSink *sink, MessageSink::Level level, const QString &text)
{
    if (sink)
        sink->post(level, text);
    else
        writeLine(stderr, text);
}

#include "host/tagentrytext.h"
#include "protocol/eventformat.h"
#include "protocol/frame.h"
#include "runtime/inifileupdate.h"
#include "runtime/settingsfile.h"
#include "protocol/outaction.h"
#include "protocol/tagaction.h"

#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cctype>

QString normalisedUid(const QString &typed)
{
    QString compact;
    compact.reserve(typed.size());
    bool hex = true;
    for (const QChar ch : typed) {
        if (ch.isSpace())
            continue;
        compact += ch;
        hex = hex && ch.unicode() < 0x80 && std::isxdigit(ch.toLatin1());
    }
    return hex ? compact.toUpper() : typed.trimmed();
}

QByteArray answerFrame(const QString &action)
{
    QString text;
    QVector<OutAction> outputs;
    parseTagAction(action, text, outputs);
    if (outputs.isEmpty())
        return QByteArray();
    char payload[OutputCommand::BufferSize];
    const int length = buildOutputCommand(outputs, payload);
    QByteArray frame(length + Frame::Overhead, '\0');
    buildFrame(payload, length, frame.data());
    return frame;
}

QString outputsInWords(const QString &action)
{
    const QByteArray frame = answerFrame(action);
    return frame.isEmpty() ? QStringLiteral("no answer") : EventFormat::answerInWords(frame);
}

QString iniEntryLines(int number, const QString &uid, const QString &action)
{
    // The settings file's own rendering, so that the preview is what the file will get.
    QMap<QString, QVariant> values;
    values.insert(SettingsFile::tagUidKey(number), uid);
    values.insert(SettingsFile::tagActionKey(number), action);
    QStringList lines = QString::fromUtf8(IniFileUpdate::rendered(values)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeAll(QStringLiteral("[Tags]"));
    // UID first, as people read an entry.
    std::sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return a.contains(QLatin1String("\\UID=")) && !b.contains(QLatin1String("\\UID="));
    });
    return lines.join(QLatin1Char('\n'));
}

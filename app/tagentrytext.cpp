#include "tagentrytext.h"
#include "eventformat.h"
#include "frame.h"
#include "outaction.h"
#include "tagaction.h"

#include <QFile>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cctype>

// "e2 80 11" becomes "E28011", while "Box 7" is not all hex and keeps its inner blank. Empty input
// or blanks alone give an empty string.
QString normalisedUid(const QString &typed)
{
    QString compact;
    compact.reserve(typed.size());
    bool hex = true;
    for (const QChar ch : typed) {
        if (ch.isSpace())
            continue;
        compact += ch;
        // The range test comes first because isxdigit() is undefined for the negative values a
        // char may hold.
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
    // QSettings' own quoting, so that the preview is what the file will get.
    QTemporaryDir dir;
    if (!dir.isValid())
        return QString();
    const QString path = dir.filePath(QStringLiteral("entry.ini"));
    {
        QSettings ini(path, QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue(QStringLiteral("Tags/%1/UID").arg(number), uid);
        ini.setValue(QStringLiteral("Tags/%1/Action").arg(number), action);
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeAll(QStringLiteral("[Tags]"));
    // UID first, as people read an entry.
    std::sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return a.contains(QLatin1String("\\UID=")) && !b.contains(QLatin1String("\\UID="));
    });
    return lines.join(QLatin1Char('\n'));
}

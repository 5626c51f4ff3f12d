/*
 * Checks tag entries as people type them and puts their effect into words. actionProblem() takes
 * an action apart by itself, because it must find the words that the parser would read as
 * defaults. The shown answer goes another way: answerFrame() parses the action and builds the
 * frame, outputsInWords() describes those bytes, and outputsInUnbrokenWords() reworks that text.
 * The description thus follows the frame and not a second reading of the action.
 */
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

namespace {
const QLatin1String UnknownUid("UNKNOWN");
}

const QVector<OutputWord> &outputWords()
{
    // Built at the first call and kept, so the returned reference stays valid. actionProblem()
    // searches this list, so a word added here is accepted there as well.
    static const QVector<OutputWord> words{
        {"LED-Green", 1, 1}, {"LED-Red", 1, 2}, {"LED-Blue", 1, 3}, {"LED-Yellow", 1, 4},
        {"BUZZ", 2, 1},      {"VIBR", 3, 1},    {"LOCK", 7, 1},
    };
    return words;
}

const QVector<StateWord> &stateWords()
{
    static const QVector<StateWord> words{
        {"0", "permanent", 0x01}, {"1", "blink 1", 0x0F}, {"2", "blink 2", 0x0B},
        {"4", "blink 4", 0x07},   {"8", "blink 8", 0x03},
    };
    return words;
}

QString actionProblem(const QString &action)
{
    if (action.isEmpty())
        return QStringLiteral("the action is empty");
    // Covers the whole action, also the text before the first '_' that the checks below skip.
    for (const QChar ch : action) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return QStringLiteral("the action has a line break or another control character");
    }
    const QStringList parts = action.split(QLatin1Char('_'));
    // Part 0 is the text: "Ok_LED-Green,0,10" gives "Ok" and "LED-Green,0,10", whose fields are
    // the output, the state and the duration. An action without '_' has only part 0 and passes.
    for (int i = 1; i < parts.size(); ++i) {
        const QString &part = parts.at(i);
        const QStringList fields = part.split(QLatin1Char(','));
        if (fields.size() > 3)
            return QStringLiteral("'%1' has more than an output, a state and a duration").arg(part);
        const auto known = [&](const QString &word) {
            // A bare "LED" is accepted too, although outputWords() does not list it.
            if (word == QLatin1String("LED"))
                return true;
            for (const OutputWord &output : outputWords()) {
                if (word == QLatin1String(output.word))
                    return true;
            }
            return false;
        };
        // An action that ends in '_' has an empty last part and is refused here.
        if (!known(fields.first()))
            return QStringLiteral("'%1' is no output").arg(fields.first());
        // State and duration may be left out, but a field that is there must be valid: "BUZZ"
        // passes and "BUZZ," does not.
        if (fields.size() > 1
            && std::none_of(stateWords().begin(), stateWords().end(), [&](const StateWord &state) {
                   return fields.at(1) == QLatin1String(state.word);
               })) {
            // The words in this message are written by hand and have to follow stateWords().
            return QStringLiteral("'%1' is no state (0, 1, 2, 4 or 8)").arg(fields.at(1));
        }
        if (fields.size() > 2) {
            bool number = false;
            const uint duration = fields.at(2).toUInt(&number, 10);
            // The flag catches text that is no whole number, such as "1.5"; the range catches 0
            // and 256.
            if (!number || duration < MinDuration || duration > MaxDuration)
                return QStringLiteral("'%1' is no duration from %2 to %3 tenths of a second")
                    .arg(fields.at(2))
                    .arg(MinDuration)
                    .arg(MaxDuration);
        }
    }
    return QString();
}

QString entryUid(UidType type, const QString &typed)
{
    // Blanks around the word do not matter but its case does: "unknown" goes through
    // normalisedUid() like other text. entryUidProblem() makes the same test, and the two must
    // agree.
    return typed.trimmed() == UnknownUid ? QString(UnknownUid) : normalisedUid(type, typed);
}

QString entryUidProblem(UidType type, const QString &typed)
{
    return typed.trimmed() == UnknownUid ? QString() : uidNeverMatches(type, typed);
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
    // The array gets its full size first, because buildFrame() writes through the bare pointer and
    // cannot make it grow.
    QByteArray frame(length + Frame::Overhead, '\0');
    buildFrame(payload, length, frame.data());
    return frame;
}

QString actionText(const QString &action)
{
    QString text = action;
    QVector<OutAction> outputs;
    parseTagAction(action, text, outputs);
    return text;
}

QString outputsInWords(const QString &action)
{
    const QByteArray frame = answerFrame(action);
    return frame.isEmpty() ? QStringLiteral("no answer") : EventFormat::answerInWords(frame);
}

QString outputsInUnbrokenWords(const QString &action)
{
    // Works as long as ", " stands only between outputs. "no answer" passes as a single piece and
    // gets a no-break space too.
    QStringList outputs = outputsInWords(action).split(QStringLiteral(", "));
    for (QString &output : outputs)
        output.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    return outputs.join(QStringLiteral(", "));
}

QString iniEntryLines(int number, const QString &uid, const QString &action)
{
    // The settings file's own rendering, so that the preview is what the file will get.
    QMap<QString, QVariant> values;
    values.insert(SettingsFile::tagUidKey(number), uid);
    values.insert(SettingsFile::tagActionKey(number), action);
    QStringList lines = QString::fromUtf8(IniFileUpdate::rendered(values)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The section line belongs to the file and not to this entry.
    lines.removeAll(QStringLiteral("[Tags]"));
    // UID first, as people read an entry.
    std::sort(lines.begin(), lines.end(), [](const QString &a, const QString &b) {
        return a.contains(QLatin1String("\\UID=")) && !b.contains(QLatin1String("\\UID="));
    });
    return lines.join(QLatin1Char('\n'));
}

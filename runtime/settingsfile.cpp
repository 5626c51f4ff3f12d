#include "runtime/settingsfile.h"
#include "runtime/inifileupdate.h"
#include "runtime/inireader.h"
#include "runtime/inisyntax.h"
#include "runtime/messagesink.h"
#include "runtime/printabletext.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMap>

#include <algorithm>

namespace {

// Written when the file holds no tags, so that people have examples to edit.
constexpr struct
{
    const char *uid;
    const char *action;
} DefaultTags[] = {
    {"UNKNOWN", "Unknown Tag_LED-Yellow,2,30_VIBR,0,30"},
    {"ABCDEF", "Bad Tag_LED-Red,4,20_BUZZ,0,20"},
    {"123456", "Ok_LED-Green,0,10"},
    {"000000", "A star is born_LED-Blue,8,25_VIBR,0,25"},
    {"FFFFFF", "Yellow submarine is sunken_LED-Yellow,0,50"},
    {"111111", "Ding Ding_BUZZ,1,30"},
    {"222222", "Brrrrrrr_VIBR,0,50"},
};

constexpr struct
{
    const char *key;
    const char *text;
} Comments[] = {
    {"Tags.......", "Action format is: ActionText_OutAction1_OutAction2_..."},
    {"OutAction..", "OutAction format is: OutType,OutState,OutDuration"},
    {"OutType....", "OutType is: LED-Green | LED-Red | LED-Blue | LED-Yellow | BUZZ | VIBR"},
    {"OutState...", "OutState is: 0 | 1 | 2 | 4 | 8   (0=permanant)"},
    {"OutDuration", "OutDuration is in multiple of 100 msec"},
    {"TagsWarning", "No white spaces are allowed except inside ActionText"},
    {"TagsUnknown", "If an UID is not found the action of entry 'UID=UNKNOWN' is used"},
};

const QString TagsPrefix = QStringLiteral("Tags/");

QString tagKey(int number, const char *name)
{
    return QStringLiteral("Tags/%1/%2").arg(number).arg(QLatin1String(name));
}

const QString TagsSizeKey = QStringLiteral("Tags/size");

// The number of the entry for `uid` (the last one, as it is the one that
// counts), 0 when there is none.
int tagNumber(const TagEntries &tags, const QString &uid)
{
    for (int i = tags.entries.size() - 1; i >= 0; --i) {
        if (tags.entries.at(i).uid == uid)
            return i + 1;
    }
    return 0;
}

// An unquoted value containing commas, as people write tag entries by hand,
// reads as a list of its parts; joined, they give the text back.
QString tagText(const QVariant &value)
{
    return IniReader::joinedText(value);
}

// The entry number of a key below "Tags/", or -1 for any other key ("size"
// included). Only the number as QSettings writes it names an entry.
int entryNumber(const QString &key)
{
    if (!key.startsWith(TagsPrefix, IniKeyCase))
        return -1;
    const int slash = key.indexOf(QLatin1Char('/'), TagsPrefix.size());
    if (slash < 0)
        return -1;
    const QString digits = key.mid(TagsPrefix.size(), slash - TagsPrefix.size());
    bool ok = false;
    const int number = digits.toInt(&ok);
    return ok && number >= 0 && QString::number(number) == digits ? number : -1;
}

// Passwords are never written by the program, and a file that holds a
// Password key, even one still empty or in a section that is not read
// ("[MQTT]"), is replaced readable by its owner only.
bool holdsSecret(const IniDocument &ini)
{
    const QStringList keys = ini.keys();
    return std::any_of(keys.cbegin(), keys.cend(), [](const QString &key) {
        const QString name = key.mid(key.lastIndexOf(QLatin1Char('/')) + 1);
        return name.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
    });
}

// A flag that the program writes back keeps the user's word ("no", "On")
// while the word means the value.
bool saysAlready(const IniDocument &ini, const QString &key, bool value)
{
    const QVariant written = ini.value(key);
    if (written.userType() != QMetaType::QString)
        return false;
    const std::optional<bool> meaning = IniReader::flagValue(written.toString());
    return meaning && *meaning == value;
}

// Listen.AllowFrom as the allow list reads it. A value that the notation
// takes for no text at all ("@Invalid()", or a comment from its first
// character on) is taken as written, so that the list names nobody rather
// than everyone; so is a list of empty parts (",").
QStringList allowFromText(const IniDocument &ini)
{
    const QString allowFromKey = QStringLiteral("Listen.AllowFrom");
    const QVariant value = ini.value(allowFromKey);
    const int type = value.userType();
    const QString written = ini.writtenText(allowFromKey);
    const bool isText = type == QMetaType::QString || type == QMetaType::QStringList
        || type == QMetaType::QVariantList;
    const QString text = !isText || written.startsWith(QLatin1Char(';'))
        ? written
        : IniReader::joinedText(value).trimmed();
    return text.isEmpty() ? QStringList() : QStringList{text};
}

// Without a sink the lines stay Qt warnings, which tests and message
// patterns see as before.
void tellLine(MessageSink *sink, MessageSink::Level level, const QString &text)
{
    if (sink)
        sink->post(level, text);
    else
        qWarning().noquote() << text;
}

} // namespace

SettingsFile::SettingsFile(const QString &path, MessageSink *sink)
    : filePath(path),
      sink(sink)
{
}

IniDocument SettingsFile::read() const
{
    QFile file(filePath);
    if (!file.exists())
        return IniDocument();
    if (!file.open(QIODevice::ReadOnly)) {
        tellLine(sink, MessageSink::Warning,
                 QStringLiteral("Cannot read the settings from %1: %2; the defaults are used")
                     .arg(QDir::toNativeSeparators(filePath), file.errorString()));
        return IniDocument();
    }
    return IniDocument(file.readAll());
}

void SettingsFile::tell(const QVector<IniProblem> &problems) const
{
    for (const IniProblem &problem : problems) {
        tellLine(sink, MessageSink::Warning,
                 QStringLiteral("%1:%2: %3")
                     .arg(QDir::toNativeSeparators(filePath))
                     .arg(problem.line)
                     .arg(printableText(problem.text)));
    }
}

TagEntries SettingsFile::readTags(const IniDocument &ini)
{
    TagEntries result;
    int end = 1; // the first number without a UID
    for (;; ++end) {
        const QString uid = tagText(ini.value(tagKey(end, "UID")));
        if (uid.isEmpty())
            break;
        result.entries.append({uid, tagText(ini.value(tagKey(end, "Action")))});
    }

    // Entries that the file holds but the reading above did not reach.
    QMap<int, int> firstLines; // entry number -> its first line
    for (const QString &key : ini.keys()) {
        const int number = entryNumber(key);
        if (number < 0 || (number >= 1 && number < end))
            continue;
        const int line = ini.lineOf(key);
        const auto known = firstLines.find(number);
        if (known == firstLines.end())
            firstLines.insert(number, line);
        else
            *known = qMin(*known, line);
    }
    const bool endHasUid = ini.contains(tagKey(end, "UID"));
    for (auto it = firstLines.cbegin(); it != firstLines.cend(); ++it) {
        QString why;
        if (it.key() == 0)
            why = QStringLiteral("entries are numbered from 1");
        else if (it.key() == end)
            why = endHasUid ? QStringLiteral("its UID is empty") : QStringLiteral("it has no UID");
        else if (endHasUid)
            why = QStringLiteral("the entries end at entry %1, whose UID is empty").arg(end);
        else
            why = QStringLiteral("the entries end at entry %1, which is missing").arg(end);
        result.ignored.append({it.value(), QStringLiteral("Tags entry %1 ignored: %2").arg(it.key()).arg(why)});
    }
    return result;
}

TagEntries SettingsFile::loadTags() const
{
    return readTags(read());
}

Settings SettingsFile::load() const
{
    return load(SectionReader());
}

Settings SettingsFile::load(const SectionReader &alsoRead) const
{
    const IniDocument ini = read();
    QVector<IniProblem> problems = ini.problems();
    const IniReader reader(ini, problems);
    Settings settings;

    settings.listenAddress = reader.text(QStringLiteral("Listen.IpAddress"), settings.listenAddress);
    // Only the low 16 bits count; a text that is no number gives 0.
    bool isNumber = false;
    const uint port = ini.value(QStringLiteral("Listen.Port"), int(Settings::DefaultPort)).toUInt(&isNumber);
    settings.listenPort = quint16(port);
    if (isNumber && port > 0xFFFF) {
        problems.append({ini.lineOf(QStringLiteral("Listen.Port")),
                         QStringLiteral("Listen.Port=%1 is out of range; the port is taken modulo 65536: %2")
                             .arg(port)
                             .arg(settings.listenPort)});
    }
    settings.logging = reader.flag(QStringLiteral("Logging"), settings.logging);
    settings.allowFrom = allowFromText(ini);

    TagEntries tags = readTags(ini);
    settings.tags = tags.entries;
    problems += tags.ignored;

    const QVariant geometry = ini.value(QStringLiteral("GUI/MainWindow.Geometry"));
    if (geometry.userType() == QMetaType::QRect)
        settings.windowGeometry = geometry.toRect();
    settings.windowMaximized = reader.flag(QStringLiteral("GUI/MainWindow.IsMaximized"), settings.windowMaximized);
    settings.detailsVisible = reader.flag(QStringLiteral("GUI/EventDetails.Visible"), settings.detailsVisible);

    const int rows = ini.value(QStringLiteral("GUI/EventTable.MaxRows"), Settings::DefaultMaxRows).toInt(&isNumber);
    settings.maxRows = isNumber && rows > 0 ? rows : Settings::DefaultMaxRows;

    const QVariantList widths = ini.value(QStringLiteral("GUI/EventTable.ColWidth")).toList();
    for (const QVariant &width : widths) {
        const int w = width.toInt();
        settings.columnWidths.append(w > 0 ? w : Settings::FallbackColumnWidth);
    }

    if (alsoRead)
        alsoRead(ini, problems);

    std::stable_sort(problems.begin(), problems.end(),
                     [](const IniProblem &a, const IniProblem &b) { return a.line < b.line; });
    tell(problems);
    return settings;
}

bool SettingsFile::save(const Settings &settings, Keys which) const
{
    // What the file holds now decides what is added: examples never go over
    // entries that someone wrote, even ones that are not read.
    const IniDocument current = read();
    const QStringList keys = current.keys();
    const bool hasTagEntries = std::any_of(keys.cbegin(), keys.cend(),
                                           [](const QString &key) { return entryNumber(key) >= 0; });

    IniFileUpdate update(filePath);
    update.setOwnerOnly(holdsSecret(current));
    update.setValue(QStringLiteral("Listen.IpAddress"), settings.listenAddress);
    update.setValue(QStringLiteral("Listen.Port"), int(settings.listenPort));
    const auto setFlag = [&current, &update](const QString &key, bool value) {
        if (!saysAlready(current, key, value))
            update.setValue(key, value);
    };
    setFlag(QStringLiteral("Logging"), settings.logging);

    if (!hasTagEntries) {
        int number = 0;
        for (const auto &tag : DefaultTags) {
            ++number;
            update.setValue(tagKey(number, "UID"), QString::fromLatin1(tag.uid));
            update.setValue(tagKey(number, "Action"), QString::fromLatin1(tag.action));
        }
        update.setValue(TagsSizeKey, number);

        for (const auto &comment : Comments) {
            const QString key = QStringLiteral("Comments/") + QString::fromLatin1(comment.key);
            if (!current.contains(key))
                update.setValue(key, QString::fromLatin1(comment.text));
        }
    }

    // A program without a window leaves the window's keys as they are.
    if (which == AllKeys) {
        setFlag(QStringLiteral("GUI/MainWindow.IsMaximized"), settings.windowMaximized);
        // A maximized window keeps the geometry of its last normal state.
        if (!settings.windowMaximized)
            update.setValue(QStringLiteral("GUI/MainWindow.Geometry"), settings.windowGeometry);
        QVariantList widths;
        for (const int width : settings.columnWidths)
            widths.append(width > 0 ? width : Settings::FallbackColumnWidth);
        update.setValue(QStringLiteral("GUI/EventTable.ColWidth"), widths);
        update.setValue(QStringLiteral("GUI/EventTable.MaxRows"), settings.maxRows);
        setFlag(QStringLiteral("GUI/EventDetails.Visible"), settings.detailsVisible);
    }

    // [History] is only read: its keys keep the lines people wrote.
    if (!update.commit()) {
        tellLine(sink, MessageSink::Error,
                 QStringLiteral("Cannot save the settings to %1: %2")
                     .arg(QDir::toNativeSeparators(filePath), update.errorString()));
        return false;
    }
    return true;
}

bool SettingsFile::readCurrent(IniDocument &ini, QString &error) const
{
    QFile file(filePath);
    if (!file.exists()) {
        ini = IniDocument();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    ini = IniDocument(file.readAll());
    return true;
}

namespace {

// The lines that saveTag() changes in a file that holds `current`.
void putTagSave(IniFileUpdate &update, const IniDocument &current, const QString &previousUid,
                const TagEntry &entry)
{
    const TagEntries tags = SettingsFile::readTags(current);
    int number = previousUid.isEmpty() ? 0 : tagNumber(tags, previousUid);
    if (number == 0)
        number = tags.entries.size() + 1;
    update.setValue(tagKey(number, "UID"), entry.uid);
    update.setValue(tagKey(number, "Action"), entry.action);
    // QSettings' own reader trusts "size"; a file that has it keeps it true.
    // A new entry in the gap before ignored entries makes them count again.
    if (current.contains(TagsSizeKey)) {
        int count = qMax(number, tags.entries.size());
        while (!tagText(current.value(tagKey(count + 1, "UID"))).isEmpty())
            ++count;
        update.setValue(TagsSizeKey, count);
    }
}

// The lines that removeTag() changes; false when the file has no entry for `uid`.
bool putTagRemoval(IniFileUpdate &update, const IniDocument &current, const QString &uid)
{
    const TagEntries tags = SettingsFile::readTags(current);
    const int number = tagNumber(tags, uid);
    if (number == 0)
        return false;
    IniKeyChanges &changes = update.keyChanges();
    for (const QString &key : current.keys()) {
        const int n = entryNumber(key);
        if (n == number) {
            changes.removed.insert(key);
        } else if (n > number && n <= tags.entries.size()) {
            const QString name = key.mid(TagsPrefix.size() + QString::number(n).size() + 1);
            changes.renamed.insert(key, QStringLiteral("Tags/%1/%2").arg(n - 1).arg(name));
        }
    }
    if (current.contains(TagsSizeKey))
        update.setValue(TagsSizeKey, tags.entries.size() - 1);
    return true;
}

} // namespace

bool SettingsFile::saveTag(const QString &previousUid, const TagEntry &entry, QString &error) const
{
    IniDocument current;
    if (!readCurrent(current, error))
        return false;
    IniFileUpdate update(filePath);
    update.setOwnerOnly(holdsSecret(current));
    putTagSave(update, current, previousUid, entry);
    if (!update.commit()) {
        error = update.errorString();
        return false;
    }
    return true;
}

bool SettingsFile::removeTag(const QString &uid, QString &error) const
{
    IniDocument current;
    if (!readCurrent(current, error))
        return false;
    IniFileUpdate update(filePath);
    update.setOwnerOnly(holdsSecret(current));
    if (!putTagRemoval(update, current, uid))
        return true;
    if (!update.commit()) {
        error = update.errorString();
        return false;
    }
    return true;
}

QByteArray SettingsFile::withTagSaved(const QByteArray &text, const QString &previousUid,
                                      const TagEntry &entry)
{
    IniFileUpdate update{QString()};
    putTagSave(update, IniDocument(text), previousUid, entry);
    return update.applied(text);
}

QByteArray SettingsFile::withTagRemoved(const QByteArray &text, const QString &uid)
{
    IniFileUpdate update{QString()};
    return putTagRemoval(update, IniDocument(text), uid) ? update.applied(text) : text;
}

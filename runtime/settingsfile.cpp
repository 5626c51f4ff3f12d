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
#include <climits>

namespace {

using S = SettingDeclaration;

const Settings Defaults;

const SettingDeclaration ListenAddress{QStringLiteral("Listen.IpAddress"), S::Text, Defaults.listenAddress,
                                        S::AtStart, S::BothPrograms};
const SettingDeclaration ListenPort{QStringLiteral("Listen.Port"), S::Port, Defaults.listenPort, S::AtStart,
                                     S::BothPrograms};
const SettingDeclaration Logging{QStringLiteral("Logging"), S::Flag, Defaults.logging, S::AtStart,
                                  S::BothPrograms};
// Never written back: the file keeps the line as written.
const SettingDeclaration AllowFrom{QStringLiteral("Listen.AllowFrom"), S::WrittenText, QVariant()};
const SettingDeclaration TagUid{QStringLiteral("Tags/N/UID"), S::Text, QVariant(), S::OnReload};
const SettingDeclaration TagAction{QStringLiteral("Tags/N/Action"), S::Text, QVariant(), S::OnReload};
// Only kept true when an entry is added or removed.
const SettingDeclaration TagsSize{
    QStringLiteral("Tags/size"), S::Number, QVariant(), S::OnReload, S::NoProgram, false, 0, INT_MAX};
const SettingDeclaration WindowGeometry{QStringLiteral("GUI/MainWindow.Geometry"), S::Rect,
                                         Defaults.windowGeometry, S::AtStart, S::Window};
const SettingDeclaration WindowMaximized{QStringLiteral("GUI/MainWindow.IsMaximized"), S::Flag,
                                          Defaults.windowMaximized, S::AtStart, S::Window};
const SettingDeclaration ColumnWidths{QStringLiteral("GUI/EventTable.ColWidth"), S::PositiveNumbers,
                                       QVariant(), S::AtStart, S::Window};
const SettingDeclaration DetailsVisible{QStringLiteral("GUI/EventDetails.Visible"), S::Flag,
                                         Defaults.detailsVisible, S::AtStart, S::Window};
const SettingDeclaration MaxRows{QStringLiteral("GUI/EventTable.MaxRows"), S::PositiveNumber,
                                  Defaults.maxRows, S::AtStart, S::Window};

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

const QString TagsPrefix = TagUid.section() + QLatin1Char('/');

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

// Secrets are never written by the program, and a file that holds a secret
// key, even one still empty or in a section that is not read ("[MQTT]"), is
// replaced readable by its owner only.
bool holdsSecret(const IniDocument &ini)
{
    const QStringList keys = ini.keys();
    return std::any_of(keys.cbegin(), keys.cend(), &SettingDeclaration::isSecretKey);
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

SettingTable SettingsFile::declarations()
{
    return {ListenAddress, ListenPort,     Logging,         AllowFrom,    TagUid,         TagAction,
            TagsSize,      WindowGeometry, WindowMaximized, ColumnWidths, DetailsVisible, MaxRows};
}

QString SettingsFile::tagUidKey(int number)
{
    return TagUid.entryKey(number);
}

QString SettingsFile::tagActionKey(int number)
{
    return TagAction.entryKey(number);
}

QString SettingsFile::allowFromKey()
{
    return AllowFrom.key;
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
        const QString uid = tagText(ini.value(tagUidKey(end)));
        if (uid.isEmpty())
            break;
        result.entries.append({uid, tagText(ini.value(tagActionKey(end)))});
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
    const bool endHasUid = ini.contains(tagUidKey(end));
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

bool SettingsFile::loadTags(TagEntries &tags, QString &error) const
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    tags = readTags(IniDocument(text));
    return true;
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

    settings.listenAddress = reader.text(ListenAddress);
    settings.listenPort = reader.port(ListenPort);
    settings.logging = reader.flag(Logging);
    // The allow list reads the text; a value that names nobody lets nobody in.
    const QString allowFrom = reader.writtenText(AllowFrom);
    if (!allowFrom.isEmpty())
        settings.allowFrom = QStringList{allowFrom};

    TagEntries tags = readTags(ini);
    settings.tags = tags.entries;
    problems += tags.ignored;

    settings.windowGeometry = reader.rect(WindowGeometry);
    settings.windowMaximized = reader.flag(WindowMaximized);
    settings.detailsVisible = reader.flag(DetailsVisible);
    settings.maxRows = reader.positiveNumber(MaxRows);
    settings.columnWidths = reader.positiveNumbers(ColumnWidths, Settings::FallbackColumnWidth);

    if (alsoRead)
        alsoRead(ini, problems);

    std::stable_sort(problems.begin(), problems.end(),
                     [](const IniProblem &a, const IniProblem &b) { return a.line < b.line; });
    tell(problems);
    return settings;
}

void SettingsFile::loadSection(const SectionReader &reader) const
{
    QVector<IniProblem> problems;
    reader(read(), problems);
    std::stable_sort(problems.begin(), problems.end(),
                     [](const IniProblem &a, const IniProblem &b) { return a.line < b.line; });
    tell(problems);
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
    const auto put = [&current, &update, which](const SettingDeclaration &setting, const QVariant &value) {
        if (!setting.writtenBy.testFlag(SettingDeclaration::Program(which)))
            return;
        if (setting.type == SettingDeclaration::Flag && saysAlready(current, setting.key, value.toBool()))
            return;
        update.setValue(setting.key, value);
    };
    put(ListenAddress, settings.listenAddress);
    put(ListenPort, int(settings.listenPort));
    put(Logging, settings.logging);

    if (!hasTagEntries) {
        int number = 0;
        for (const auto &tag : DefaultTags) {
            ++number;
            update.setValue(tagUidKey(number), QString::fromLatin1(tag.uid));
            update.setValue(tagActionKey(number), QString::fromLatin1(tag.action));
        }
        update.setValue(TagsSize.key, number);

        for (const auto &comment : Comments) {
            const QString key = QStringLiteral("Comments/") + QString::fromLatin1(comment.key);
            if (!current.contains(key))
                update.setValue(key, QString::fromLatin1(comment.text));
        }
    }

    put(WindowMaximized, settings.windowMaximized);
    // A maximized window keeps the geometry of its last normal state.
    if (!settings.windowMaximized)
        put(WindowGeometry, settings.windowGeometry);
    QVariantList widths;
    for (const int width : settings.columnWidths)
        widths.append(width > 0 ? width : Settings::FallbackColumnWidth);
    put(ColumnWidths, widths);
    put(MaxRows, settings.maxRows);
    put(DetailsVisible, settings.detailsVisible);

    // [Mqtt] and [History] are only read: their keys keep the lines people wrote.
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
    update.setValue(SettingsFile::tagUidKey(number), entry.uid);
    update.setValue(SettingsFile::tagActionKey(number), entry.action);
    // QSettings' own reader trusts "size"; a file that has it keeps it true.
    // A new entry in the gap before ignored entries makes them count again.
    if (current.contains(TagsSize.key)) {
        int count = qMax(number, tags.entries.size());
        while (!tagText(current.value(SettingsFile::tagUidKey(count + 1))).isEmpty())
            ++count;
        update.setValue(TagsSize.key, count);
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
            changes.renamed.insert(key, TagsPrefix + QString::number(n - 1) + QLatin1Char('/') + name);
        }
    }
    if (current.contains(TagsSize.key))
        update.setValue(TagsSize.key, tags.entries.size() - 1);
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

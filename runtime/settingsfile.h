#ifndef SETTINGSFILE_H
#define SETTINGSFILE_H

#include "runtime/inidocument.h"
#include "runtime/settingdeclaration.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class MessageSink;

struct TagEntry
{
    QString uid;
    QString action;
};

// The tag entries that the INI file gives, in the order of their numbers,
// and one "Tags entry N ignored: why" for each entry that it holds but that
// is not taken.
struct TagEntries
{
    QVector<TagEntry> entries;
    QVector<IniProblem> ignored;
};

// The [General], [GUI] and [Tags] keys, as plain values. The sections of
// the history and the broker are read by their own libraries.
struct Settings
{
    static constexpr quint16 DefaultPort = 20002;
    static constexpr int DefaultMaxRows = 10000;
    // Stored for a column whose width is 0 or less, or not a number.
    static constexpr int FallbackColumnWidth = 200;

    QString listenAddress = QStringLiteral("0.0.0.0");
    quint16 listenPort = DefaultPort;
    bool logging = false;
    // Listen.AllowFrom as one text, read by PeerAllowList; empty when the
    // file has no text there. Never written back: the file keeps the line.
    QStringList allowFrom;
    QVector<TagEntry> tags;
    QRect windowGeometry = QRect(100, 100, 800, 600);
    bool windowMaximized = false;
    QList<int> columnWidths; // empty: none saved
    bool detailsVisible = true;
    int maxRows = DefaultMaxRows;
};

// The INI file that people edit by hand while no program runs. Reading tells
// every problem as one line, "<file>:<line>: <what>"; saving changes only
// the lines of the keys it sets (see IniFileUpdate).
class SettingsFile
{
public:
    // The lines go to `sink`, which must outlive the file object; without
    // one they are Qt warnings, which go to stderr.
    explicit SettingsFile(const QString &path, MessageSink *sink = nullptr);

    QString path() const { return filePath; }

    // The [General], [GUI] and [Tags] keys.
    static SettingTable declarations();
    // The keys of tag entry `number`, as QSettings names them ("Tags/3/UID").
    static QString tagUidKey(int number);
    static QString tagActionKey(int number);
    // "Listen.AllowFrom", for the lines that speak of it.
    static QString allowFromKey();

    // A missing or unreadable file gives the defaults and no tags.
    Settings load() const;
    // The same, and `alsoRead` reads other sections of the same text; what
    // it finds wrong is told with the rest, in the order of the lines.
    using SectionReader = std::function<void(const IniDocument &ini, QVector<IniProblem> &problems)>;
    Settings load(const SectionReader &alsoRead) const;
    // Only what `reader` takes, and only what it finds wrong is told: a
    // tool that needs one section does not repeat the warnings of the rest.
    void loadSection(const SectionReader &reader) const;
    // The tag entries alone, for a reload; tells nothing: the caller says
    // which entries are ignored, after what it took. False with the reason
    // in `error` when the file is missing or cannot be read, which a reload
    // does not take for a file without tags.
    bool loadTags(TagEntries &tags, QString &error) const;
    // Entries are numbered from 1 and end at the first number without a
    // UID, whatever "size" says.
    static TagEntries readTags(const IniDocument &ini);

    // Writes the values of the keys that `which` program writes back (see
    // SettingDeclaration::writtenBy): the window's, or the service's, which
    // are all but the window's [GUI]. The example tags and their comments go
    // only into a file whose [Tags] holds no entry at all, and a comment key
    // that is already there keeps its line. A failure is told and returned
    // as false.
    enum Keys { AllKeys = SettingDeclaration::Window, ServerKeys = SettingDeclaration::Service };
    bool save(const Settings &settings, Keys which = AllKeys) const;

    // Writes one tag entry while the rest of the file stays byte for byte:
    // the entry that the file has for `previousUid` gets the new lines, else
    // the entry takes the first number without a UID. A failure is returned
    // as false with the reason in `error`.
    bool saveTag(const QString &previousUid, const TagEntry &entry, QString &error) const;
    // Drops the lines of the entry for `uid`; the entries after it move up
    // one number, their values kept as written, so none is cut off. A UID
    // that the file does not have changes nothing.
    bool removeTag(const QString &uid, QString &error) const;
    // What saveTag() and removeTag() make of a file that holds `text`.
    static QByteArray withTagSaved(const QByteArray &text, const QString &previousUid,
                                   const TagEntry &entry);
    static QByteArray withTagRemoved(const QByteArray &text, const QString &uid);

private:
    IniDocument read() const;
    // The file as it is now, or false with the reason when it is there but
    // cannot be read.
    bool readCurrent(IniDocument &ini, QString &error) const;
    void tell(const QVector<IniProblem> &problems) const;

    const QString filePath;
    MessageSink *const sink;
};

#endif // SETTINGSFILE_H

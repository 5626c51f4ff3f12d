// Any bytes as a hand-edited settings file, and a few tag changes as the tag
// editor makes them while the program runs, rendered in memory as the file
// would get them: every line that the changes do
// not own comes out byte for byte, the reader reads back exactly the entries
// set, and the same change made again leaves the file as it is.
//
// Input: one byte with the number of changes (0 to 3), three bytes per
// change (what, which UID, which action), then the file.
#include "fuzzcheck.h"
#include "runtime/inidocument.h"
#include "runtime/inisyntax.h"
#include "runtime/settingsfile.h"

#include <QByteArray>
#include <QVector>

#include <cstdint>

namespace {

// Values that need QSettings' quoting, escapes or list notation.
const char *const Actions[] = {
    "Ok_LED-Green,0,10",
    "a;b # c_BUZZ,1,5",
    " blanks \"quoted\" C:\\temp\\_VIBR",
    "@Rect(1 2 3 4)",
    ("Stra\xC3\x9F" "e=\xE4\xB8\xAD_LOCK,8,255"),
    "",
};

const char *const NewUids[] = {"E28011AA", "UNKNOWN", "a b;c", "x=y", "\xC3\xA4\\/", "\xF0\x9F\x98\x80"};

struct Change
{
    bool remove = false;
    QString previousUid; // remove: the UID; set: empty for a new entry
    TagEntry entry;
};

// A line of `text` as the check compares it: without its line break.
QVector<QByteArray> lineTexts(const QByteArray &text, const QVector<IniLine> &lines)
{
    QVector<QByteArray> result;
    for (const IniLine &line : lines)
        result.append(text.mid(line.begin, line.end - line.breakLength - line.begin));
    return result;
}

// The number of a key below "Tags/", -1 for any other key.
int entryNumber(const QString &key)
{
    if (!key.startsWith(QLatin1String("Tags/")))
        return -1;
    const int slash = key.indexOf(QLatin1Char('/'), 5);
    bool ok = false;
    const int number = key.mid(5, slash - 5).toInt(&ok);
    return slash > 5 && ok ? number : -1;
}

bool sameEntries(const QVector<TagEntry> &a, const QVector<TagEntry> &b, int count)
{
    if (a.size() < count || b.size() < count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (a.at(i).uid != b.at(i).uid || a.at(i).action != b.at(i).action)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int count = data[0] % 4;
    if (size < size_t(1 + 3 * count))
        return 0;
    QByteArray text(reinterpret_cast<const char *>(data) + 1 + 3 * count, int(size) - 1 - 3 * count);

    for (int c = 0; c < count; ++c) {
        const uint8_t *change = data + 1 + 3 * c;
        const QVector<TagEntry> before = SettingsFile::readTags(IniDocument(text)).entries;

        Change made;
        made.remove = change[0] & 1;
        const int pick = change[1];
        const bool existing = !before.isEmpty() && pick < 128;
        const QString uid = existing ? before.at(pick % before.size()).uid
                                     : QString::fromUtf8(NewUids[pick % std::size(NewUids)]);
        made.previousUid = existing || made.remove ? uid : QString();
        made.entry = {(change[0] & 2) ? uid : QString::fromUtf8(NewUids[pick % std::size(NewUids)]),
                      QString::fromUtf8(Actions[change[2] % std::size(Actions)])};

        // What the reader must give afterwards, and from which entry number
        // on the lines are the update's own.
        QVector<TagEntry> expected = before;
        int owned = 0; // entry number; 0: none
        int number = 0;
        for (int i = before.size() - 1; i >= 0 && number == 0; --i) {
            if (before.at(i).uid == made.previousUid)
                number = i + 1;
        }
        if (made.remove) {
            if (number > 0) {
                expected.remove(number - 1);
                owned = number;
            }
        } else {
            if (number == 0) {
                number = before.size() + 1;
                expected.append(made.entry);
            } else {
                expected[number - 1] = made.entry;
            }
            owned = number;
        }

        const QByteArray after = made.remove ? SettingsFile::withTagRemoved(text, made.previousUid)
                                             : SettingsFile::withTagSaved(text, made.previousUid, made.entry);
        const QVector<TagEntry> reread = SettingsFile::readTags(IniDocument(after)).entries;
        // A new entry may make readable an entry that the gap before it hid.
        FUZZ_CHECK(sameEntries(reread, expected, expected.size()));
        FUZZ_CHECK(made.remove ? reread.size() <= before.size() : reread.size() >= expected.size());

        // Every line that is no key of an owned entry, nor "size", in order
        // and unchanged. A removal owns the entries after it too: they move up.
        const QVector<IniLine> lines = scanIniLines(text);
        const QVector<QByteArray> oldTexts = lineTexts(text, lines);
        const QVector<QByteArray> newTexts = lineTexts(after, scanIniLines(after));
        int next = 0;
        for (int i = 0; i < lines.size(); ++i) {
            const IniLine &line = lines.at(i);
            if (line.kind == IniLine::Key) {
                const QString key = line.prefix + line.key;
                const int n = entryNumber(key);
                const bool mine = key == QLatin1String("Tags/size")
                    || (owned > 0 && (made.remove ? n >= owned && n <= before.size() : n == owned)
                        && (made.remove || key.endsWith(QLatin1String("/UID"))
                            || key.endsWith(QLatin1String("/Action"))));
                if (mine)
                    continue;
            }
            while (next < newTexts.size() && newTexts.at(next) != oldTexts.at(i))
                ++next;
            FUZZ_CHECK(next < newTexts.size());
            ++next;
        }

        // The same change again finds its lines as it left them, unless
        // another entry has the UID and is found first: also one that the
        // new entry made readable.
        if (!made.remove) {
            int holders = 0;
            for (const TagEntry &entry : qAsConst(reread))
                holders += entry.uid == made.entry.uid ? 1 : 0;
            if (holders == 1) {
                FUZZ_CHECK(SettingsFile::withTagSaved(after, made.entry.uid, made.entry) == after);
            }
        }
        text = after;
    }
    return 0;
}

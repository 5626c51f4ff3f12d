// Any bytes as a hand-edited settings file: read, tag entries taken, every
// key read as a text, a flag and a number, every declared key read as its
// type, and saved over with the keys that the program writes.
#include "fuzzcheck.h"
#include "runtime/inidocument.h"
#include "runtime/inifileupdate.h"
#include "runtime/inireader.h"
#include "history/historysettings.h"
#include "mqtt/mqttsettings.h"
#include "runtime/printabletext.h"
#include "runtime/settingsfile.h"

#include <QByteArray>
#include <QRect>

#include <cstdint>

namespace {

// A line that stderr can show: no C0, DEL or C1 character, no separator.
bool isOneLine(const QString &text)
{
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029)
            return false;
    }
    return true;
}

// Keys as QSettings renders them at exit, one of them in quotes.
const char Rendered[] = "[General]\n"
                        "Listen.IpAddress=\"a;b\"\n"
                        "Listen.Port=4464\n"
                        "\n"
                        "[GUI]\n"
                        "MainWindow.Geometry=@Rect(-1500 100 800 600)\n"
                        "EventTable.MaxRows=50\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray original(reinterpret_cast<const char *>(data), int(size));
    const IniDocument ini(original);
    const TagEntries tags = SettingsFile::readTags(ini);
    for (const TagEntry &entry : tags.entries)
        FUZZ_CHECK(!entry.uid.isEmpty());
    for (const IniProblem &problem : ini.problems())
        FUZZ_CHECK(problem.line >= 1);

    // Every key through each typed reader: a value that cannot be read gives
    // the fallback and one problem at the key's line.
    QVector<IniProblem> problems;
    const IniReader reader(ini, problems);
    for (const QString &key : ini.keys()) {
        FUZZ_CHECK(reader.text(key) == IniReader::joinedText(ini.value(key)));
        FUZZ_CHECK(!ini.writtenText(key).contains(QLatin1Char('\n')) && !ini.writtenText(key).contains(QLatin1Char('\r')));
        const int before = problems.size();
        const bool flag = reader.flag(key, true);
        const std::optional<bool> meaning = ini.value(key).userType() == QMetaType::QString
            ? IniReader::flagValue(ini.value(key).toString())
            : std::nullopt;
        FUZZ_CHECK(flag == meaning.value_or(true));
        FUZZ_CHECK(problems.size() == before + (meaning ? 0 : 1));
        const int number = reader.number(key, -5, 5, 7);
        FUZZ_CHECK(number == 7 || (number >= -5 && number <= 5));
    }
    // Each declared key as its declaration reads it: within its range, and
    // one problem at most.
    for (const SettingDeclaration &setting :
         SettingsFile::declarations() + MqttSettings::declarations() + HistorySettings::declarations()) {
        const int before = problems.size();
        switch (setting.type) {
        case SettingDeclaration::Text:
            reader.text(setting);
            break;
        case SettingDeclaration::Flag:
            reader.flag(setting);
            break;
        case SettingDeclaration::Number: {
            const int number = reader.number(setting);
            FUZZ_CHECK(number == setting.defaultValue.toInt()
                       || (number >= setting.low && number <= setting.high));
            break;
        }
        case SettingDeclaration::Port:
            reader.port(setting);
            break;
        case SettingDeclaration::Rect:
            reader.rect(setting);
            break;
        case SettingDeclaration::PositiveNumber:
            FUZZ_CHECK(reader.positiveNumber(setting) > 0);
            break;
        case SettingDeclaration::PositiveNumbers:
            for (const int number : reader.positiveNumbers(setting, 200))
                FUZZ_CHECK(number > 0);
            break;
        case SettingDeclaration::WrittenText:
            FUZZ_CHECK(!reader.writtenText(setting).contains(QLatin1Char('\n')));
            break;
        }
        FUZZ_CHECK(problems.size() <= before + 1);
    }
    MqttSettings::read(ini, problems);
    HistorySettings::read(ini, problems);
    for (const IniProblem &problem : problems) {
        FUZZ_CHECK(problem.line >= 1);
        FUZZ_CHECK(isOneLine(printableText(problem.text)));
    }

    // What a save writes is what the next start reads, and a second save
    // changes nothing: reading and saving agree on every line.
    const QByteArray rendered(Rendered);
    const QByteArray saved = IniFileUpdate::merged(original, rendered);
    const IniDocument reread(saved);
    FUZZ_CHECK(reread.value(QStringLiteral("Listen.IpAddress")).toString() == QStringLiteral("a;b"));
    FUZZ_CHECK(reread.value(QStringLiteral("Listen.Port")).toString() == QStringLiteral("4464"));
    FUZZ_CHECK(reread.value(QStringLiteral("GUI/MainWindow.Geometry")).toRect()
               == QRect(-1500, 100, 800, 600));
    FUZZ_CHECK(reread.value(QStringLiteral("GUI/EventTable.MaxRows")).toString() == QStringLiteral("50"));
    FUZZ_CHECK(IniFileUpdate::merged(saved, rendered) == saved);
    return 0;
}

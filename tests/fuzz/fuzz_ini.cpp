// Any bytes as a hand-edited settings file: read, tag entries taken, and
// saved over with the keys that the program writes.
#include "fuzzcheck.h"
#include "inidocument.h"
#include "inifileupdate.h"
#include "settingsfile.h"

#include <QByteArray>
#include <QRect>

#include <cstdint>

namespace {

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

// The longest tick of the window: a table that already holds 10000 rows
// takes 2000 queued events in one tick, and the time runs until the table
// is laid out and painted. The same burst goes in as the window does it,
// one batch per tick, and row by row as it did before the batching, so the
// two stand side by side in one run.
//
//   bench_tick [REPEATS]      (QT_QPA_PLATFORM=offscreen, a scratch HOME)
#include "app/eventtable.h"
#include "app/ovdmain.h"
#include "host/ovdhost.h"
#include "app/programlook.h"
#include "runtime/startoptions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

constexpr int TableRows = 10000;
constexpr int BurstEvents = 2000;

class TickBench
{
public:
    explicit TickBench(OvdMain &window) : window(window) {}

    void queue(int count)
    {
        for (int i = 0; i < count; ++i) {
            ScannerEvent event;
            event.scannerId = QStringLiteral("SC%1").arg(serial % 50, 2, 10, QLatin1Char('0'));
            event.uidType = QStringLiteral("EPC");
            event.uid = QStringLiteral("E28011700000020F%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
            event.buttons = QStringLiteral("Trigger");
            event.actionText = QStringLiteral("Yellow submarine is sunken");
            event.received = QDateTime::currentDateTimeUtc();
            window.host->eventQueue.append(event);
            ++serial;
        }
    }

    // The window's own tick: the host's drain into the table.
    void batched() { window.host->drain(); }

    // What a tick did before: a row inserted and filled at a time, the
    // table updating after each.
    void rowByRow()
    {
        QTableWidget *table = window.eventTable;
        ScannerEvent event;
        while (window.host->eventQueue.takeFirst(event)) {
            if (table->rowCount() >= window.maxRows)
                table->removeRow(0);
            const QString texts[] = { event.scannerId, event.uidType, event.uid, event.buttons,
                                      event.actionText };
            const int row = table->rowCount();
            table->insertRow(row);
            for (int column = 0; column < 5; ++column) {
                auto *item = new QTableWidgetItem(texts[column]);
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
                table->setItem(row, column, item);
            }
        }
        table->scrollToBottom();
    }

    int rows() const { return window.eventTable->rowCount(); }

private:
    OvdMain &window;
    int serial = 0;
};

template <typename Tick>
static double timedTick(Tick tick)
{
    QElapsedTimer timer;
    timer.start();
    tick();
    // Layout and paint happen in the posted events that the tick leaves.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

static void report(const char *name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-12s ticks %zu  median %8.1f ms  longest %8.1f ms\n", name, ms.size(),
                ms[ms.size() / 2], ms.back());
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString folder = home.path() + QStringLiteral("/veltra/OrvikDemo");
    QDir().mkpath(folder);
    QFile ini(folder + QStringLiteral("/ovd.ini"));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[GUI]\nEventTable.MaxRows=10000\n");
    ini.close();

    QApplication app(argc, argv);
    applyProgramLook();
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    StartOptions options;
    options.address = QStringLiteral("127.0.0.1");
    options.port = 0;
    OvdMain window(options);
    window.resize(1000, 700);
    window.show();
    QCoreApplication::processEvents();

    TickBench bench(window);
    std::vector<double> batched, rowByRow;
    for (int r = 0; r < repeats; ++r) {
        // Full table first, the burst after: the worst a tick meets.
        while (bench.rows() < TableRows) {
            bench.queue(TableRows);
            bench.batched();
        }
        bench.queue(BurstEvents);
        batched.push_back(timedTick([&] { bench.batched(); }));
        bench.queue(BurstEvents);
        rowByRow.push_back(timedTick([&] { bench.rowByRow(); }));
    }
    std::printf("%d rows, %d events in one tick, %d repeats\n", TableRows, BurstEvents, repeats);
    report("batched", batched);
    report("row by row", rowByRow);
    return 0;
}

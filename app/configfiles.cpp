#include "configfiles.h"
#include "eventtable.h"
#include "inifileupdate.h"
#include "ovdmain.h"

#include <QDebug>
#include <QDir>
#include <QRect>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QTableWidget>

namespace {

constexpr int FallbackColumnWidth = 200;

struct TagEntry
{
    const char *uid;
    const char *action;
};

// Written when the file holds no tags, so that people have examples to edit.
constexpr TagEntry DefaultTags[] = {
    {"UNKNOWN", "Unknown Tag_LED-Yellow,2,30_VIBR,0,30"},
    {"ABCDEF", "Bad Tag_LED-Red,4,20_BUZZ,0,20"},
    {"123456", "Ok_LED-Green,0,10"},
    {"000000", "A star is born_LED-Blue,8,25_VIBR,0,25"},
    {"FFFFFF", "Yellow submarine is sunken_LED-Yellow,0,50"},
    {"111111", "Ding Ding_BUZZ,1,30"},
    {"222222", "Brrrrrrr_VIBR,0,50"},
};

struct Comment
{
    const char *key;
    const char *text;
};

constexpr Comment Comments[] = {
    {"Tags.......", "Action format is: ActionText_OutAction1_OutAction2_..."},
    {"OutAction..", "OutAction format is: OutType,OutState,OutDuration"},
    {"OutType....", "OutType is: LED-Green | LED-Red | LED-Blue | LED-Yellow | BUZZ | VIBR"},
    {"OutState...", "OutState is: 0 | 1 | 2 | 4 | 8   (0=permanant)"},
    {"OutDuration", "OutDuration is in multiple of 100 msec"},
    {"TagsWarning", "No white spaces are allowed except inside ActionText"},
    {"TagsUnknown", "If an UID is not found the action of entry 'UID=UNKNOWN' is used"},
};

// QSettings reads an unquoted value containing commas, as people write tag
// entries by hand, as a list of its parts; joined, they give the text back.
QString tagText(const QVariant &value)
{
    if (value.userType() == QMetaType::QStringList)
        return value.toStringList().join(QLatin1Char(','));
    return value.toString();
}

} // namespace

void columnWidths(const QTableWidget *table, QVariantList &widths)
{
    widths.clear();
    for (int i = 0; i < table->columnCount(); ++i) {
        int width = table->columnWidth(i);
        if (width <= 0)
            width = FallbackColumnWidth;
        widths.append(QVariant(width));
    }
}

void OvdMain::loadSettings()
{
    QSettings settings(iniPath, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");

    listenAddress = settings.value(QStringLiteral("Listen.IpAddress"), QStringLiteral("0.0.0.0")).toString();
    // Only the low 16 bits count; a text that is no number gives 0.
    listenPort = quint16(settings.value(QStringLiteral("Listen.Port"), 20002).toUInt());
    logging = settings.value(QStringLiteral("Logging"), false).toBool();

    // The stored size is not trusted: the entries end at the first one
    // without a UID, whatever the size says.
    settings.beginReadArray(QStringLiteral("Tags"));
    for (int i = 0;; ++i) {
        settings.setArrayIndex(i);
        const QString uid = tagText(settings.value(QStringLiteral("UID")));
        if (uid.isEmpty())
            break;
        const QString action = tagText(settings.value(QStringLiteral("Action")));
        tagTable.insert(uid, action);
    }
    settings.endArray();

    settings.beginGroup(QStringLiteral("GUI"));
    setGeometry(settings.value(QStringLiteral("MainWindow.Geometry"), QRect(100, 100, 800, 600)).toRect());
    if (settings.value(QStringLiteral("MainWindow.IsMaximized"), false).toBool())
        showMaximized();
    else
        showNormal();

    bool isNumber = false;
    const int rows = settings.value(QStringLiteral("EventTable.MaxRows"), DefaultMaxRows).toInt(&isNumber);
    maxRows = isNumber && rows > 0 ? rows : DefaultMaxRows;

    const QVariantList widths = settings.value(QStringLiteral("EventTable.ColWidth")).toList();
    for (int i = 0; i < widths.size(); ++i) {
        int width = widths.at(i).toInt();
        if (width <= 0)
            width = FallbackColumnWidth;
        eventTable->setColumnWidth(i, width);
    }
    settings.endGroup();
    if (widths.isEmpty())
        fitColumnsToWidth(eventTable, initialTableWidth());
}

// The width that the table's rows will have once the window is up. A window
// that opens maximized may get its size from the window manager only later,
// so it is taken from the screen.
int OvdMain::initialTableWidth() const
{
    int width = geometry().width();
    if (isMaximized() && screen())
        width = screen()->availableGeometry().width();
    // Leave room for the vertical scroll bar that the first screenful of
    // rows brings, so that the columns do not need a horizontal one then.
    return width - 2 * eventTable->frameWidth() - eventTable->verticalScrollBar()->sizeHint().width();
}

void OvdMain::saveSettings()
{
    // Only the lines of these keys change: people edit the file by hand.
    IniFileUpdate update(iniPath);
    QSettings &settings = update.settings();

    settings.setValue(QStringLiteral("Listen.IpAddress"), listenAddress);
    settings.setValue(QStringLiteral("Listen.Port"), int(listenPort));
    settings.setValue(QStringLiteral("Logging"), logging);

    // Tags that someone wrote stay exactly as written: only a file without
    // any gets the examples and the comments.
    if (tagTable.count() == 0) {
        settings.beginWriteArray(QStringLiteral("Tags"));
        int index = 0;
        for (const TagEntry &tag : DefaultTags) {
            settings.setArrayIndex(index++);
            settings.setValue(QStringLiteral("UID"), QString::fromLatin1(tag.uid));
            settings.setValue(QStringLiteral("Action"), QString::fromLatin1(tag.action));
        }
        settings.endArray();

        settings.beginGroup(QStringLiteral("Comments"));
        for (const Comment &comment : Comments)
            settings.setValue(QString::fromLatin1(comment.key), QString::fromLatin1(comment.text));
        settings.endGroup();
    }

    settings.beginGroup(QStringLiteral("GUI"));
    settings.setValue(QStringLiteral("MainWindow.IsMaximized"), isMaximized());
    // A maximized window keeps the geometry of its last normal state.
    if (!isMaximized())
        settings.setValue(QStringLiteral("MainWindow.Geometry"), geometry());
    QVariantList widths;
    columnWidths(eventTable, widths);
    settings.setValue(QStringLiteral("EventTable.ColWidth"), widths);
    settings.setValue(QStringLiteral("EventTable.MaxRows"), maxRows);
    settings.endGroup();

    // Called from the destructor: a failure is told, never shown.
    if (!update.commit()) {
        qWarning().noquote() << QStringLiteral("Cannot save the settings to %1: %2")
                                    .arg(QDir::toNativeSeparators(iniPath), update.errorString());
    }
}

void OvdMain::flushLog()
{
    if (logQueue.count() == 0)
        return;
    if (!logFile.open(QIODevice::Append)) {
        // Lines kept for a file that may never open would fill the memory of
        // a server that runs for weeks; the user is told once.
        logQueue.clear();
        if (!logFailureReported) {
            logFailureReported = true;
            qWarning().noquote() << QStringLiteral("Cannot open the log file %1: %2; log lines are dropped")
                                        .arg(QDir::toNativeSeparators(logFile.fileName()),
                                             logFile.errorString());
        }
        return;
    }
    QString line = logQueue.takeFirst();
    while (!line.isEmpty()) {
        line += QLatin1Char('\n');
        logFile.write(line.toLocal8Bit());
        line = logQueue.takeFirst();
    }
    logFile.close();
}

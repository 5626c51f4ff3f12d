#ifndef OVDMAIN_H
#define OVDMAIN_H

#include "stores/eventqueue.h"
#include "server/listenoutcome.h"
#include "runtime/logfilewriter.h"
#include "server/peerallowlist.h"
#include "history/historysettings.h"
#include "runtime/settingsfile.h"
#include "runtime/startoptions.h"
#include "stores/stringqueue.h"
#include "stores/tagactiontable.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <memory>

QT_BEGIN_NAMESPACE
class QAction;
class QLabel;
class QMenu;
class QPoint;
class QResizeEvent;
class QTableWidget;
class QTimerEvent;
class QToolBar;
class QToolButton;
QT_END_NAMESPACE

class EventDetails;
class MqttPublisher;
class HistoryView;
class HistoryWriter;
class OvdListenThread;
class OvdStatusBar;
class TagEditor;
class TagSettings;

// The main window. Owns the three stores shared with the server threads and
// the listener thread; builds and starts everything in its constructor and
// stops, flushes and saves everything in its destructor.
class OvdMain : public QMainWindow
{
    Q_OBJECT

public:
    // Rows the event table keeps when the INI file names no other number.
    static constexpr int DefaultMaxRows = Settings::DefaultMaxRows;

    explicit OvdMain(const StartOptions &options = StartOptions(), QWidget *parent = nullptr);
    ~OvdMain() override;

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void clearTable();
    void showRowMenu(const QPoint &position);
    void editTagOfRow(int row);
    void showSaveFailure(const QString &reason);
    void showTagReload(const QStringList &lines);
    void showDetailsOfRow(int row);
    void setDetailsShown(bool shown);

private:
    friend class TestOvdMain;
    friend class TestConfigFiles;
    friend class TestEventTable;
    friend class TestTagEditor;
    friend class TestOvdStatusBar;
    friend class TestEventDetails;
    friend class TickBench;

    void layoutChildren();
    void refreshTable();
    void loadSettings();
    int initialTableWidth() const;
    void saveSettings();
    void flushLog();
    void showListenOutcome();
    // The listen address and port of this run: the command line's, else the INI's.
    QString effectiveAddress() const;
    quint16 effectivePort() const;
    // ", only from <list>" when Listen.AllowFrom names who may connect.
    QString allowedText() const;

    const StartOptions startOptions;
    QString configDir;
    QString iniPath;
    LogFileWriter logFile;
    QString listenAddress;
    quint16 listenPort;
    bool logging;
    PeerAllowList allowList;
    int maxRows = DefaultMaxRows;
    // The geometry that the file asked for and what the platform made of
    // it; see saveSettings().
    QRect loadedGeometry;
    QRect placedGeometry;
    bool placementSeen = false;
    QToolBar *toolBar;
    OvdStatusBar *statusLine;
    QToolButton *clearButton;
    QAction *tagsAction;
    QLabel *logoLabel;
    QMenu *rowMenu;
    QAction *rowTagAction;
    TagActionTable tagTable;
    TagSettings *tagSettings;
    TagEditor *tagEditor;
    EventQueue eventQueue;
    StringQueue logQueue;
    OvdListenThread *listenThread;
    std::unique_ptr<MqttPublisher> publisher; // only with [Mqtt] Enabled
    int timerId;
    ListenOutcome::State shownListenState = ListenOutcome::Pending;
    QTableWidget *eventTable;
    EventDetails *detailsPane;
    QAction *detailsAction;
    // [History] as read at start.
    HistorySettings historySettings;
    std::unique_ptr<HistoryWriter> history;
    QAction *historyAction;
    HistoryView *historyView;
};

#endif // OVDMAIN_H

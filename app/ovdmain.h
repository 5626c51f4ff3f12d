#ifndef OVDMAIN_H
#define OVDMAIN_H

#include "app/eventtableview.h"
#include "protocol/uidtext.h"
#include "runtime/settingsfile.h"
#include "runtime/startoptions.h"
#include "stores/scannerevent.h"
#ifdef OVD_WEB
#include "web/websettings.h"
#endif

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

QT_BEGIN_NAMESPACE
class QAction;
class QEvent;
class QLabel;
class QMenu;
class QPoint;
class QResizeEvent;
class QTableWidget;
class QToolBar;
class QToolButton;
QT_END_NAMESPACE

class EventDetails;
class HistoryView;
class ListenRetry;
class OvdHost;
class OvdStatusBar;
class ScannersView;
class TagEditor;
class TestEventSender;
class WebInterface;

// The main window: a face of the host, which it creates, starts in its
// constructor and stops in its destructor. The window shows what the host
// tells (the events in the table, the state in the title and the status
// bar) and gives the stop its [GUI] values to save. With [Web] Enabled
// written true it serves the web interface over its host too.
class OvdMain : public QMainWindow
{
    Q_OBJECT

public:
    // Rows the event table keeps when the INI file names no other number.
    static constexpr int DefaultMaxRows = Settings::DefaultMaxRows;

    explicit OvdMain(const StartOptions &options = StartOptions(), QWidget *parent = nullptr);
    ~OvdMain() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void showEvents(const QVector<ScannerEvent> &events);
    void showListenState(const QString &line);
    void offerListenRetry(const QString &line);
    void setReceivedShown(bool shown);
    void updateHint();
    void clearTable();
    void showRowMenu(const QPoint &position);
    void editTagOfRow(int row);
    void sendTestEvent(const QString &uid, UidType type);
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
    friend class TestHistoryView;
    friend class TickBench;

    void layoutChildren();
    void loadSettings();
    int initialTableWidth() const;
    // The window's own values of what the stop saves.
    void fillSettings(Settings &settings) const;
    // ", only from <list>" when Listen.AllowFrom names who may connect.
    QString allowedText() const;

#ifdef OVD_WEB
    // Read with the host's settings, so before it.
    WebSettings webSettings;
#endif
    OvdHost *const host;
    int maxRows = DefaultMaxRows;
    // The geometry that the file asked for and what the platform made of
    // it; see fillSettings().
    QRect loadedGeometry;
    QRect placedGeometry;
    // Where scanners send to, or why they cannot: the empty table's hint.
    QString listenHint;
    QToolBar *toolBar;
    OvdStatusBar *statusLine;
    QToolButton *clearButton;
    QAction *tagsAction;
    QLabel *logoLabel;
    QMenu *rowMenu;
    QAction *rowTagAction;
    QAction *rowTestAction;
    TagEditor *tagEditor;
    TestEventSender *testEvents;
    EventTableView *eventTable;
    QAction *receivedAction;
    EventDetails *detailsPane;
    QAction *detailsAction;
    QAction *historyAction;
    HistoryView *historyView;
    ListenRetry *listenRetry;
    // The room that the docked views leave: an empty central widget that
    // the table and the pane are laid into.
    QWidget *tableRoom;
    ScannersView *scannersView;
#ifdef OVD_WEB
    // Ends before the host stops: its routes read the host.
    std::unique_ptr<WebInterface> web;
#endif
};

#endif // OVDMAIN_H

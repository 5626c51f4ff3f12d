#include "app/ovdmain.h"
#include "app/eventdetails.h"
#include "app/eventtable.h"
#include "app/eventtableview.h"
#include "app/historyview.h"
#include "app/listenretry.h"
#include "app/ovdstatusbar.h"
#include "app/scannersview.h"
#include "app/tageditor.h"
#include "host/listenaddresses.h"
#include "host/ovdhost.h"
#include "host/testeventsender.h"
#include "runtime/version.h"
#ifdef OVD_WEB
#include "web/webinterface.h"
#endif

#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace {
constexpr int LogoMargin = 5;
}

OvdMain::OvdMain(const StartOptions &options, QWidget *parent)
    : QMainWindow(parent),
#ifdef OVD_WEB
      host(new OvdHost(options,
                       [this](const IniDocument &ini, QVector<IniProblem> &problems) {
                           webSettings = WebSettings::read(ini, problems, false);
                       },
                       this)),
#else
      host(new OvdHost(options, this)),
#endif
      toolBar(nullptr),
      statusLine(nullptr),
      clearButton(nullptr),
      tagsAction(nullptr),
      logoLabel(nullptr),
      rowMenu(nullptr),
      rowTagAction(nullptr),
      rowTestAction(nullptr),
      tagEditor(nullptr),
      testEvents(nullptr),
      eventTable(nullptr),
      receivedAction(nullptr),
      detailsPane(nullptr),
      detailsAction(nullptr),
      historyAction(nullptr),
      historyView(nullptr),
      listenRetry(nullptr),
      tableRoom(nullptr),
      scannersView(nullptr)
{
    setMinimumSize(600, 200);

    toolBar = new QToolBar(this);
    toolBar->setMovable(false);
    toolBar->setIconSize(QSize(48, 48));
    toolBar->setStyleSheet(QStringLiteral("background: rgb(0,170,240)"));
    addToolBar(toolBar);
    statusLine = new OvdStatusBar(this);
    setStatusBar(statusLine);

    clearButton = new QToolButton(this);
    clearButton->setIcon(QIcon(QStringLiteral(":/remove-48.png")));
    clearButton->setToolTip(QStringLiteral("Clear Table"));
    toolBar->addWidget(clearButton);
    tagsAction = toolBar->addAction(tr("Tags…"));
    tagsAction->setToolTip(tr("Give tags their actions"));

    logoLabel = new QLabel(this);
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/veltra-logo-white-48.png"))
                             .scaledToHeight(48, Qt::FastTransformation));

    eventTable = new EventTableView(this);
    const QStringList labels{tr("Scanner-ID"), tr("UID-Type"), tr("UID"), tr("Buttons"),
                             tr("Action"), tr("Received")};
    setupEventTable(eventTable, labels);
    // The header's context menu shows and hides the column of the time.
    receivedAction = new QAction(tr("Received"), this);
    receivedAction->setCheckable(true);
    eventTable->horizontalHeader()->setContextMenuPolicy(Qt::ActionsContextMenu);
    eventTable->horizontalHeader()->addAction(receivedAction);
    connect(receivedAction, &QAction::toggled, this, &OvdMain::setReceivedShown);

    detailsPane = new EventDetails(this);
    detailsAction = toolBar->addAction(tr("Details"));
    detailsAction->setCheckable(true);
    detailsAction->setChecked(true);
    detailsAction->setToolTip(tr("Show the selected event in full below the table"));
    connect(detailsAction, &QAction::toggled, this, &OvdMain::setDetailsShown);
    historyAction = toolBar->addAction(tr("History…"));
    historyAction->setToolTip(tr("Search and export every event kept in the history"));
    connect(eventTable, &QTableWidget::currentCellChanged, this,
            [this](int row) { showDetailsOfRow(row); });

    // Without a central widget a dock would take the whole window.
    tableRoom = new QWidget(this);
    setCentralWidget(tableRoom);
    tableRoom->lower();
    scannersView = new ScannersView(&host->scanners(), this);
    scannersView->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
    addDockWidget(Qt::BottomDockWidgetArea, scannersView);
    scannersView->hide();
    tableRoom->installEventFilter(this);
    QAction *scannersAction = scannersView->toggleViewAction();
    scannersAction->setToolTip(tr("Show every scanner heard from, with its failures"));
    toolBar->addAction(scannersAction);

    connect(clearButton, &QToolButton::clicked, this, &OvdMain::clearTable);

    tagEditor = new TagEditor(host->tagSettings(), this);
    connect(tagsAction, &QAction::triggered, tagEditor, &TagEditor::showList);
    testEvents = new TestEventSender(this);
    connect(tagEditor, &TagEditor::testEventRequested, this, &OvdMain::sendTestEvent);
    connect(testEvents, &TestEventSender::told, statusLine, [this](const QString &line) {
        statusLine->showMessage(line);
    });
    connect(host->tagSettings(), &TagSettings::saveFailed, this, &OvdMain::showSaveFailure);
    connect(host->tagSettings(), &TagSettings::reloaded, this, &OvdMain::showTagReload);

    rowMenu = new QMenu(this);
    rowTagAction = rowMenu->addAction(tr("Give this tag an action…"));
    rowTestAction = rowMenu->addAction(tr("Send a test event…"));
    rowMenu->addAction(tagsAction);
    eventTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eventTable, &QWidget::customContextMenuRequested, this, &OvdMain::showRowMenu);
    connect(rowTagAction, &QAction::triggered, this, [this] { editTagOfRow(eventTable->currentRow()); });
    connect(rowTestAction, &QAction::triggered, this, [this] {
        ScannerEvent event;
        if (eventOfRow(eventTable, eventTable->currentRow(), event))
            sendTestEvent(event.uid, uidTypeFromName(event.uidType, UidType::Epc));
    });
    // Enter on a row (and a double click) gives it an action too.
    connect(eventTable, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { editTagOfRow(index.row()); });

    // What goes wrong shows in the status bar. The other lines have places
    // of their own: the listen state in the title and on the right of the
    // bar, the broker's state beside it, a reload's lines through
    // showTagReload().
    connect(host->sink(), &MessageSink::message, statusLine,
            [this](MessageSink::Level level, const QString &text) {
                if (level != MessageSink::Info)
                    statusLine->showMessage(text);
            });
    connect(host, &OvdHost::eventsHandled, this, &OvdMain::showEvents);
    connect(host, &OvdHost::countsChanged, statusLine, &OvdStatusBar::showCounts);
    connect(host, &OvdHost::scannersChanged, scannersView, &ScannersView::refresh);
    connect(host, &OvdHost::scannersSeenChanged, statusLine, &OvdStatusBar::showScannersSeen);
    connect(host, &OvdHost::listening, this, &OvdMain::showListenState);
    connect(host, &OvdHost::listenFailed, this, &OvdMain::showListenState);
    connect(host, &OvdHost::listenFailed, this, &OvdMain::offerListenRetry);
    connect(host->tagSettings(), &TagSettings::entriesChanged, this, &OvdMain::updateHint);
    connect(host, &OvdHost::publisherStatusChanged, statusLine, &OvdStatusBar::showPublisher);
    connect(host, &OvdHost::historyProblemChanged, statusLine, &OvdStatusBar::setHistoryProblem);
    host->setSaveKeys(SettingsFile::AllKeys, [this](Settings &settings) { fillSettings(settings); });

    loadSettings();

    // One substitution for all three, so that a '%' in the hand-edited
    // address shows as written.
    setWindowTitle(
        tr("OrvikDemo (V%1) by Veltra ::: Listening on %2:%3%4")
            .arg(versionText(), host->listenAddress(), QString::number(host->listenPort()), allowedText()));

    historyView
        = new HistoryView(HistoryLocation::fromSettings(host->settings().history, host->configDir()), this);
    connect(historyAction, &QAction::triggered, historyView, &HistoryView::showAndRefresh);
    connect(host, &OvdHost::eventsHandled, historyView, &HistoryView::noteNewEvents);

    listenRetry = new ListenRetry(this);
    connect(listenRetry, &ListenRetry::retryAsked, host, &OvdHost::listenAgain);

    host->start();
#ifdef OVD_WEB
    // A port that cannot be opened is told once through the sink, which
    // shows it in the status bar; the scanners are served either way.
    if (webSettings.enabled) {
        web = std::make_unique<WebInterface>(host, webSettings);
        if (web->start()) {
            statusLine->showMessage(tr("Web interface on %1").arg(web->url()));
            // The message gives way to the next one; the button keeps the
            // pages one click away.
            QAction *webAction = toolBar->addAction(tr("Web page"));
            webAction->setObjectName(QStringLiteral("webPageAction"));
            webAction->setToolTip(tr("Open the web interface in the browser: %1").arg(web->url()));
            const QUrl url(web->url());
            connect(webAction, &QAction::triggered, this, [url] { QDesktopServices::openUrl(url); });
        }
    }
#endif
    // The platform's placement of the new window arrives as an event after
    // show(); by the host's first drain it has been applied.
    QTimer::singleShot(OvdHost::DrainIntervalMs, this, [this] { placedGeometry = geometry(); });
}

OvdMain::~OvdMain()
{
#ifdef OVD_WEB
    web.reset();
#endif
    // While the table and the values that the stop saves are still there.
    host->stop();
}

QString OvdMain::allowedText() const
{
    const QString peers = host->allowedPeers();
    return peers.isEmpty() ? QString() : tr(", only from %1").arg(peers);
}

void OvdMain::layoutChildren()
{
    const QRect window = geometry();
    const int toolBarHeight = toolBar->geometry().height();
    // The status bar gets its height from the window's layout, which may run
    // after this; it is always the size hint's.
    const int statusBarHeight = statusBar()->isHidden() ? 0 : statusBar()->sizeHint().height();
    const QSize logo = logoLabel->pixmap(Qt::ReturnByValue).size();
    // The pane never takes more than half of what the table leaves, so that
    // a small window still shows rows.
    int below = window.height() - toolBarHeight - statusBarHeight;
    int width = window.width();
    // A docked view takes its side of the room. The window's layout places
    // the room, before or after this runs: its change runs this again.
    if (tableRoom->isVisible()) {
        below = tableRoom->height();
        width = tableRoom->width();
    }
    const int detailsHeight = detailsPane->isHidden() ? 0 : qMin(detailsPane->sizeHint().height(), below / 2);

    logoLabel->setGeometry(window.width() - logo.width() - LogoMargin, LogoMargin, logo.width(),
                           logo.height());
    const int tableHeight = below - detailsHeight;
    eventTable->setGeometry(0, toolBarHeight, width, tableHeight);
    detailsPane->setGeometry(0, toolBarHeight + tableHeight, width, detailsHeight);
}

// The room changes with the docks too, not only with the window.
bool OvdMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableRoom && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        layoutChildren();
    return QMainWindow::eventFilter(watched, event);
}

void OvdMain::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

// The title is set before the listener tries to listen; what became of it
// shows once the host knows, in the title and the status bar (the host has
// told stderr), and the window goes on either way.
void OvdMain::showListenState(const QString &line)
{
    // A listener on every interface is reached at the machine's addresses:
    // the title names the first, the empty table's hint all of them.
    const ListenOutcome &outcome = host->listenOutcome();
    QString where = line;
    listenHint = line;
    if (outcome.state() == ListenOutcome::Listening) {
        const QStringList addresses = listenAddresses(outcome.address(), outcome.port());
        listenHint = tr("Scanners send their events to:\n%1").arg(addresses.join(QLatin1Char('\n')));
        if (listensEverywhere(outcome.address()))
            where = tr("Listening on %1%2").arg(addresses.first(), addresses.size() > 1 ? tr(", …") : QString());
    }
    setWindowTitle(tr("OrvikDemo (V%1) by Veltra ::: %2%3").arg(versionText(), where, allowedText()));
    statusLine->setListenState(line);
    updateHint();
}

void OvdMain::updateHint()
{
    QString hint = listenHint;
    if (host->tagSettings()->entries().isEmpty())
        hint += tr("\n\nNo tag has an action yet: right-click a row, or Tags…");
    eventTable->setHint(hint.trimmed());
}

void OvdMain::offerListenRetry(const QString &line)
{
    const quint16 port = host->listenPort();
    listenRetry->offer(line, port == 0 || port == 65535 ? 0 : quint16(port + 1));
}

void OvdMain::showRowMenu(const QPoint &position)
{
    const int row = eventTable->rowAt(position.y());
    if (row < 0)
        return;
    eventTable->selectRow(row);
    rowMenu->popup(eventTable->viewport()->mapToGlobal(position));
}

void OvdMain::editTagOfRow(int row)
{
    ScannerEvent event;
    if (eventOfRow(eventTable, row, event))
        tagEditor->editUid(event.uid, event.uidType);
}

void OvdMain::sendTestEvent(const QString &uid, UidType type)
{
    const ListenOutcome &outcome = host->listenOutcome();
    if (outcome.state() != ListenOutcome::Listening) {
        statusLine->showMessage(tr("Test event %1 not sent: the server does not listen").arg(uid));
        return;
    }
    testEvents->send(TestEventSender::reachable(outcome.address()), outcome.port(), uid, type);
}

// The change is in effect already; the user hears that the file lacks it
// (the status bar has the line too), without a dialog that stops the window.
void OvdMain::showSaveFailure(const QString &reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Tags not saved"),
                                reason + tr("\nThe change is in effect until the program ends."),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// The lines of a reload came one by one; the status bar holds them all
// together until the next message.
void OvdMain::showTagReload(const QStringList &lines)
{
    statusLine->showMessage(lines.join(QStringLiteral("; ")));
}

void OvdMain::showDetailsOfRow(int row)
{
    ScannerEvent event;
    if (eventOfRow(eventTable, row, event))
        detailsPane->display(event);
    else
        detailsPane->clear();
}

void OvdMain::setDetailsShown(bool shown)
{
    detailsPane->setVisible(shown);
    layoutChildren();
}

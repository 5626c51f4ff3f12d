#include "app/ovdmain.h"
#include "app/eventdetails.h"
#include "app/eventtable.h"
#include "mqtt/mqttpublisher.h"
#include "app/historyview.h"
#include "history/historywriter.h"
#include "server/ovdlistenthread.h"
#include "server/ovdserver.h"
#include "app/ovdstatusbar.h"
#include "app/tageditor.h"
#include "app/tagsettings.h"
#include "runtime/version.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>

namespace {
constexpr int PollIntervalMs = 200;
constexpr int LogoMargin = 5;
}

OvdMain::OvdMain(const StartOptions &options, QWidget *parent)
    : QMainWindow(parent),
      startOptions(options),
      listenPort(0),
      logging(false),
      toolBar(nullptr),
      statusLine(nullptr),
      clearButton(nullptr),
      tagsAction(nullptr),
      logoLabel(nullptr),
      rowMenu(nullptr),
      rowTagAction(nullptr),
      tagSettings(nullptr),
      tagEditor(nullptr),
      listenThread(nullptr),
      timerId(0),
      eventTable(nullptr),
      detailsPane(nullptr),
      detailsAction(nullptr),
      historyAction(nullptr),
      historyView(nullptr)
{
    setMinimumSize(600, 200);

    configDir = configFolder(options);
    iniPath = QStringLiteral("%1/ovd.ini").arg(configDir);
    logFile.setFileName(QStringLiteral("%1/ovd.log").arg(configDir));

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

    eventTable = new QTableWidget(this);
    const QStringList labels{tr("Scanner-ID"), tr("UID-Type"), tr("UID"), tr("Buttons"),
                             tr("Action")};
    setupEventTable(eventTable, labels);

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

    connect(clearButton, &QToolButton::clicked, this, &OvdMain::clearTable);

    tagSettings = new TagSettings(&tagTable, iniPath, this);
    tagEditor = new TagEditor(tagSettings, this);
    connect(tagsAction, &QAction::triggered, tagEditor, [this] { tagEditor->editUid(QString()); });
    connect(tagSettings, &TagSettings::saveFailed, this, &OvdMain::showSaveFailure);
    connect(tagSettings, &TagSettings::reloaded, this, &OvdMain::showTagReload);

    rowMenu = new QMenu(this);
    rowTagAction = rowMenu->addAction(tr("Give this tag an action…"));
    rowMenu->addAction(tagsAction);
    eventTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(eventTable, &QWidget::customContextMenuRequested, this, &OvdMain::showRowMenu);
    connect(rowTagAction, &QAction::triggered, this, [this] { editTagOfRow(eventTable->currentRow()); });
    // Enter on a row (and a double click) gives it an action too.
    connect(eventTable, &QAbstractItemView::activated, this,
            [this](const QModelIndex &index) { editTagOfRow(index.row()); });

    loadSettings();

    // One substitution for all three, so that a '%' in the hand-edited
    // address shows as written.
    setWindowTitle(tr("OrvikDemo (V%1) by Veltra ::: Listening on %2:%3%4")
                       .arg(versionText(), effectiveAddress(), QString::number(effectivePort()),
                            allowedText()));

    history = HistoryWriter::startFor(historySettings, configDir);
    historyView = new HistoryView(HistoryLocation::fromSettings(historySettings, configDir), this);
    connect(historyAction, &QAction::triggered, historyView, &HistoryView::showAndRefresh);

    // The tag table is complete and the log pointers are final before the
    // listener, and with it any other thread, exists.
    listenThread = new OvdListenThread(effectiveAddress(), effectivePort(), &tagTable, &eventQueue,
                                       this);
    if (logging) {
        listenThread->setLogQueue(&logQueue);
        listenThread->server()->setLogQueue(&logQueue);
    }
    listenThread->server()->setAllowList(allowList);
    // The history and the broker take each event from the thread that
    // answers it, not from the table's tick: a kill loses no event that was
    // answered. Both outlive the listener.
    QVector<EventConsumer *> consumers;
    if (history)
        consumers.append(history.get());
    if (publisher)
        consumers.append(publisher.get());
    listenThread->server()->setConsumers(consumers);
    listenThread->start(QThread::InheritPriority);

    timerId = startTimer(PollIntervalMs, Qt::CoarseTimer);
}

OvdMain::~OvdMain()
{
    killTimer(timerId);
    // Joins the listener, which joins every event thread.
    delete listenThread;
    listenThread = nullptr;
    // Every event is with the history and the broker by now; their threads
    // are joined (the publisher sends for a few seconds at most).
    history.reset();
    publisher.reset();
    if (logging)
        flushLog();
    saveSettings();
}

QString OvdMain::effectiveAddress() const
{
    return startOptions.address.value_or(listenAddress);
}

quint16 OvdMain::effectivePort() const
{
    return startOptions.port.value_or(listenPort);
}

QString OvdMain::allowedText() const
{
    if (allowList.admitsEveryone())
        return QString();
    return tr(", only from %1")
        .arg(allowList.text().isEmpty() ? tr("nobody (no usable Listen.AllowFrom entry)")
                                        : allowList.text());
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
    const int below = window.height() - toolBarHeight - statusBarHeight;
    const int detailsHeight = detailsPane->isHidden() ? 0 : qMin(detailsPane->sizeHint().height(), below / 2);

    logoLabel->setGeometry(window.width() - logo.width() - LogoMargin, LogoMargin, logo.width(),
                           logo.height());
    const int tableHeight = below - detailsHeight;
    eventTable->setGeometry(0, toolBarHeight, window.width(), tableHeight);
    detailsPane->setGeometry(0, toolBarHeight + tableHeight, window.width(), detailsHeight);
}

void OvdMain::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void OvdMain::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != timerId)
        return;
    // The platform's placement of the new window arrives as an event after
    // show(); by the first tick it has been applied.
    if (!placementSeen) {
        placedGeometry = geometry();
        placementSeen = true;
    }
    if (logging)
        flushLog();
    refreshTable();
    showListenOutcome();
    statusLine->setConnected(listenThread->server()->openConnections());
    if (publisher)
        statusLine->showPublisher(publisher->status());
    if (history)
        statusLine->setHistoryProblem(history->problemText());
}

// The title is set before the listener tries to listen; what became of it
// shows on the next tick, in the title and as one line on stderr, so that
// it is seen also without a window or a log.
void OvdMain::showListenOutcome()
{
    const ListenOutcome &outcome = listenThread->outcome();
    const ListenOutcome::State state = outcome.state();
    if (state == shownListenState)
        return;
    shownListenState = state;

    QString text;
    if (state == ListenOutcome::Listening) {
        text = tr("Listening on %1:%2")
                   .arg(outcome.address().toString(), QString::number(outcome.port()));
    } else if (state == ListenOutcome::Failed) {
        text = tr("Cannot listen on %1:%2: %3")
                   .arg(effectiveAddress(), QString::number(effectivePort()), outcome.errorText());
    } else {
        return;
    }
    // stderr keeps the plain line that scripts wait for.
    setWindowTitle(tr("OrvikDemo (V%1) by Veltra ::: %2%3").arg(versionText(), text, allowedText()));
    statusLine->setListenState(text);
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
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
    const QTableWidgetItem *uid = row >= 0 ? eventTable->item(row, UidColumn) : nullptr;
    if (uid)
        tagEditor->editUid(uid->text());
}

// The change is in effect already; the user hears that the file lacks it,
// without a dialog that stops the window.
void OvdMain::showSaveFailure(const QString &reason)
{
    statusLine->showMessage(reason);
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Tags not saved"),
                                reason + tr("\nThe change is in effect until the program ends."),
                                QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

// The same lines as a reload of the service, on stderr; the status bar
// holds them until the next message.
void OvdMain::showTagReload(const QStringList &lines)
{
    statusLine->showMessage(lines.join(QStringLiteral("; ")));
    for (const QString &line : lines) {
        const QByteArray text = line.toLocal8Bit() + '\n';
        std::fputs(text.constData(), stderr);
    }
    std::fflush(stderr);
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

#include "ovdmain.h"
#include "eventtable.h"
#include "ovdlistenthread.h"
#include "ovdserver.h"
#include "version.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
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
      clearButton(nullptr),
      logoLabel(nullptr),
      listenThread(nullptr),
      timerId(0),
      eventTable(nullptr)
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

    clearButton = new QToolButton(this);
    clearButton->setIcon(QIcon(QStringLiteral(":/remove-48.png")));
    clearButton->setToolTip(QStringLiteral("Clear Table"));
    toolBar->addWidget(clearButton);

    logoLabel = new QLabel(this);
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/veltra-logo-white-48.png"))
                             .scaledToHeight(48, Qt::FastTransformation));

    eventTable = new QTableWidget(this);
    const QStringList labels{tr("Scanner-ID"), tr("UID-Type"), tr("UID"), tr("Buttons"),
                             tr("Action")};
    setupEventTable(eventTable, labels);

    connect(clearButton, SIGNAL(clicked()), this, SLOT(clearTable()));

    loadSettings();

    // One substitution for all three, so that a '%' in the hand-edited
    // address shows as written.
    setWindowTitle(tr("OrvikDemo (V%1) by Veltra ::: Listening on %2:%3%4")
                       .arg(versionText(), effectiveAddress(), QString::number(effectivePort()),
                            allowedText()));

    // The tag table is complete and the log pointers are final before the
    // listener, and with it any other thread, exists.
    listenThread = new OvdListenThread(effectiveAddress(), effectivePort(), &tagTable, &eventQueue,
                                       this);
    if (logging) {
        listenThread->setLogQueue(&logQueue);
        listenThread->server()->setLogQueue(&logQueue);
    }
    listenThread->server()->setAllowList(allowList);
    listenThread->start(QThread::InheritPriority);

    timerId = startTimer(PollIntervalMs, Qt::CoarseTimer);
}

OvdMain::~OvdMain()
{
    killTimer(timerId);
    // Joins the listener, which joins every event thread.
    delete listenThread;
    listenThread = nullptr;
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
    const QSize logo = logoLabel->pixmap(Qt::ReturnByValue).size();

    logoLabel->setGeometry(window.width() - logo.width() - LogoMargin, LogoMargin, logo.width(),
                           logo.height());
    eventTable->setGeometry(0, toolBarHeight, window.width(), window.height() - toolBarHeight);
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
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}

#include "ovdmain.h"
#include "eventtable.h"
#include "ovdlistenthread.h"
#include "ovdserver.h"

#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QResizeEvent>
#include <QTableWidget>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>

namespace {
constexpr int PollIntervalMs = 200;
constexpr int LogoMargin = 5;
}

QString versionText()
{
    return QStringLiteral("%1.%2")
        .arg(OVD_VERSION_MAJOR)
        .arg(OVD_VERSION_MINOR, 2, 10, QLatin1Char('0'));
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

    configDir = options.configDir.isEmpty()
        ? QStringLiteral("%1/veltra/OrvikDemo").arg(QDir::cleanPath(QDir::homePath()))
        : QDir::cleanPath(QDir(options.configDir).absolutePath());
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
    setWindowTitle(tr("OrvikDemo (V%1) by Veltra ::: Listening on %2:%3")
                       .arg(versionText(), effectiveAddress(), QString::number(effectivePort())));

    // The tag table is complete and the log pointers are final before the
    // listener, and with it any other thread, exists.
    listenThread = new OvdListenThread(effectiveAddress(), effectivePort(), &tagTable, &eventQueue,
                                       this);
    if (logging) {
        listenThread->setLogQueue(&logQueue);
        listenThread->server()->setLogQueue(&logQueue);
    }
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
    if (logging)
        flushLog();
    refreshTable();
    showListenFailure();
}

// The title is set before the listener tries to listen; a failure shows on
// the next tick, whether logging is on or not.
void OvdMain::showListenFailure()
{
    const ListenOutcome &outcome = listenThread->outcome();
    if (outcome.state() != ListenOutcome::Failed)
        return;
    setWindowTitle(tr("OrvikDemo (V%1) by Veltra ::: Cannot listen on %2:%3: %4")
                       .arg(versionText(), effectiveAddress(), QString::number(effectivePort()),
                            outcome.errorText()));
}

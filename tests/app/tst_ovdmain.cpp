/*
 * Drives a whole OvdMain through real loopback sockets and checks that its title, table, docks and
 * status bar tell the same story as its host. Each test writes the ini file first and builds the
 * window second, because the window takes its settings from that file. Listening is settled on
 * another thread, so tests poll host->listenOutcome() before they take the bound port from it and
 * connect as a scanner. Events reach the widgets when the host drains its queue, either through
 * the running event loop, by a direct drain() or by stop(). Failure cases occupy a port or name an
 * impossible address and then read the reason from the title.
 */
#include "appfixture.h"
#include "app/eventdetails.h"
#include "app/listenretry.h"
#include "history/historywriter.h"
#include "server/ovdlistenthread.h"
#include "app/ovdmain.h"
#include "host/ovdhost.h"
#include "runtime/version.h"
#include "server/ovdserver.h"
#include "app/programlook.h"
#include "app/scannersview.h"
#include "app/scannertablemodel.h"
#include "support/testmain.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QLabel>
#include <QTableWidget>
#include <QTcpSocket>
#include <QToolBar>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

using namespace AppFixture;

// Qt Test runs the private slots in the order declared here and pairs each test with the slot of
// the same name plus _data, which supplies its rows. A renamed test needs its _data slot renamed
// with it, or it runs without the columns that its QFETCH lines ask for.
class TestOvdMain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void versionAndTitle();
    void listenOutcomeInTitle_data();
    void listenOutcomeInTitle();
    void parts();
    void layoutChildren_data();
    void layoutChildren();
    void failedListenShowsInTitle_data();
    void failedListenShowsInTitle();
    void failedListenOffersAnotherPort_data();
    void failedListenOffersAnotherPort();
    void eventFromScannerBecomesRow_data();
    void eventFromScannerBecomesRow();
    void allowListInTitleAndServer_data();
    void allowListInTitleAndServer();
    void scannersViewShowsTheHandedEvents();
#ifdef OVD_WEB
    // Guarded by the same OVD_WEB as the definition below: moc refers to each declared slot, so a
    // declaration without its body would not link.
    void webAddressInStatusBar();
#endif
};

void TestOvdMain::initTestCase()
{
    // Runs once, ahead of the first window, so that the sizes and colours checked later all come
    // from the same look.
    applyProgramLook();
}

void TestOvdMain::init()
{
    // Qt Test calls init() before each data row as well as before each test, so no row sees
    // settings that the previous one wrote or saved.
    removeConfig();
}

void TestOvdMain::versionAndTitle()
{
    QCOMPARE(versionText(), QStringLiteral("0.00"));

    const quint16 port = freeLoopbackPort();
    QVERIFY(writeIni(QStringLiteral("[General]\nListen.IpAddress=127.0.0.1\nListen.Port=%1\n").arg(port)));
    OvdMain window;
    // Compared without waiting: the title has to name the address and port as soon as the
    // constructor returns, even if the listen outcome is still pending. The state itself is polled
    // afterwards.
    QCOMPARE(window.windowTitle(),
             QStringLiteral("OrvikDemo (V0.00) by Veltra ::: Listening on 127.0.0.1:%1").arg(port));
    QTRY_COMPARE_WITH_TIMEOUT(int(window.host->listenOutcome().state()), int(ListenOutcome::Listening),
                              10000);
}

void TestOvdMain::listenOutcomeInTitle_data()
{
    QTest::addColumn<QString>("iniAddress");
    QTest::addColumn<QString>("iniPort");       // "free": a free loopback port
    QTest::addColumn<QString>("optionAddress"); // empty: none given
    QTest::addColumn<int>("optionPort");        // -1: none given, -2: a free port
    QTest::addColumn<QString>("expected");      // %1: the port in use or asked for

    QTest::newRow("IP address") << "127.0.0.1" << "free" << "" << -1
                                << "Listening on 127.0.0.1:%1";
    QTest::newRow("host name") << "localhost" << "free" << "" << -1 << "Listening on 127.0.0.1:%1";
    QTest::newRow("port 0 names the bound port") << "127.0.0.1" << "0" << "" << -1
                                                 << "Listening on 127.0.0.1:%1";
    // The second character is the letter O, so the text is not a number. The row expects the
    // window to listen all the same and the title to give whatever port outcome.port() reports,
    // not the text from the file.
    QTest::newRow("port typo names the bound port") << "127.0.0.1" << "2O102" << "" << -1
                                                    << "Listening on 127.0.0.1:%1";
    // The .invalid domain is reserved for names that must not resolve, so the row does not depend
    // on the network it runs in.
    QTest::newRow("unknown host name")
        << "no-such-host.invalid" << "free" << "" << -1
        << "Cannot listen on no-such-host.invalid:%1: not an IP address or a known host name";
    // An empty address has to fail like an unknown name, with nothing before the colon in the
    // title, and must not be taken as a wish to listen on every interface.
    QTest::newRow("empty address") << "" << "free" << "" << -1
                                   << "Cannot listen on :%1: not an IP address or a known host name";
    // Both ini values are unusable for the expected title, so the row passes only if address and
    // port both come from the options.
    QTest::newRow("command line wins") << "no-such-host.invalid" << "1" << "localhost" << -2
                                       << "Listening on 127.0.0.1:%1";
    // Zero is a given port, unlike -1: options.port then holds 0 instead of staying unset, and the
    // title must still show the port really bound.
    QTest::newRow("command line port 0") << "127.0.0.1" << "free" << "" << 0
                                         << "Listening on 127.0.0.1:%1";
    QTest::newRow("command line unknown host")
        << "127.0.0.1" << "free" << "nowhere.invalid" << -1
        << "Cannot listen on nowhere.invalid:%1: not an IP address or a known host name";
}

// The title names what the server really does: the address and port it is
// bound to, or why it is not listening anywhere.
void TestOvdMain::listenOutcomeInTitle()
{
    QFETCH(QString, iniAddress);
    QFETCH(QString, iniPort);
    QFETCH(QString, optionAddress);
    QFETCH(int, optionPort);
    QFETCH(QString, expected);

    // The port is picked here, just before use. The data function fills in all rows before the
    // first one runs, so a port chosen there could be taken by the time its row comes up.
    const QString portText = iniPort == QLatin1String("free") ? QString::number(freeLoopbackPort())
                                                              : iniPort;
    QVERIFY(writeIni(QStringLiteral("[General]\nListen.IpAddress=%1\nListen.Port=%2\n")
                         .arg(iniAddress, portText)));
    StartOptions options;
    if (!optionAddress.isEmpty())
        options.address = optionAddress;
    // With -1 neither branch applies and options.port stays unset, which leaves the ini value in
    // force. -2 asks for a free port, and 0 or more is passed on as it is.
    if (optionPort == -2)
        options.port = freeLoopbackPort();
    else if (optionPort >= 0)
        options.port = quint16(optionPort);

    OvdMain window(options);
    const ListenOutcome &outcome = window.host->listenOutcome();
    // The outcome is polled through the reference, so the checks below read the settled state.
    // Both ends are accepted here; which one was right is decided by comparing the title with the
    // row's text.
    QTRY_VERIFY_WITH_TIMEOUT(outcome.state() != ListenOutcome::Pending, 30000);
    const QString prefix = QStringLiteral("OrvikDemo (V0.00) by Veltra ::: ");
    if (outcome.state() == ListenOutcome::Listening) {
        QVERIFY(outcome.port() != 0);
        // A non-zero port on the command line has to be bound exactly. For 0 there is nothing to
        // compare, since the system chooses.
        if (options.port && *options.port != 0)
            QCOMPARE(outcome.port(), *options.port);
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(), prefix + expected.arg(outcome.port()), 10000);

        // A real connection shows that the port named in the title is the one that accepts
        // scanners.
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, outcome.port());
        QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    } else {
        // Without a bound port the title names the one asked for: the option if there is one,
        // otherwise the ini value. The row "command line unknown host" gives only an address, so
        // its port comes from the file.
        const quint16 port = options.port.value_or(quint16(portText.toUInt()));
        // Only the start is compared, which leaves room for further text after the reason.
        QTRY_VERIFY2_WITH_TIMEOUT(window.windowTitle().startsWith(prefix + expected.arg(port)),
                                  qPrintable(window.windowTitle()), 10000);
        // Nothing listens anywhere, least of all on every interface.
        QTRY_VERIFY_WITH_TIMEOUT(window.host->listenThread->isFinished(), 10000);
        // The server is read from this thread only once the listen thread has finished, so nothing
        // there can be changing it meanwhile.
        QVERIFY(!window.host->listenThread->server()->isListening());
    }
}

// Checks what is fixed by construction, such as parents, sizes and images; positions that depend
// on the window's size are left to layoutChildren().
void TestOvdMain::parts()
{
    QVERIFY(writeIni(generalSection(0)));
    OvdMain window;

    QCOMPARE(window.minimumSize(), QSize(600, 200));
    // The central widget only marks the room that the docks leave.
    QVERIFY(window.centralWidget()->findChildren<QWidget *>().isEmpty());
    QCOMPARE(window.toolBarArea(window.toolBar), Qt::TopToolBarArea);
    QVERIFY(!window.toolBar->isMovable());
    QCOMPARE(window.toolBar->iconSize(), QSize(48, 48));
    QCOMPARE(window.toolBar->styleSheet(), QStringLiteral("background: rgb(0,170,240)"));
    QCOMPARE(window.clearButton->parentWidget(), window.toolBar);
    QCOMPARE(window.clearButton->toolTip(), QStringLiteral("Clear Table"));
    QVERIFY(!window.clearButton->icon().pixmap(48).isNull());
    // Qt::ReturnByValue picks the overload that returns a QPixmap; the older one returns a
    // pointer.
    QCOMPARE(window.logoLabel->pixmap(Qt::ReturnByValue).size(), QSize(117, 48));
    QCOMPARE(window.eventTable->parentWidget(), &window);
    // The logo belongs to the window and not to the tool bar it appears on, so the tool bar's
    // layout does not place it. layoutChildren() checks the position it gets instead.
    QCOMPARE(window.logoLabel->parentWidget(), &window);

    // The images are 8-bit RGBA as shipped.
    for (const char *path : {":/veltra-logo-white-48.png", ":/remove-48.png", ":/orvikdemo-48.png"}) {
        const QImage image(QString::fromLatin1(path));
        QVERIFY2(!image.isNull(), path);
        QVERIFY2(image.hasAlphaChannel(), path);
    }
    // These match the 48 pixel icon size checked above, so the clear button's icon needs no
    // scaling there.
    QCOMPARE(QImage(QStringLiteral(":/remove-48.png")).size(), QSize(48, 48));
    QCOMPARE(QImage(QStringLiteral(":/orvikdemo-48.png")).size(), QSize(48, 48));
}

void TestOvdMain::layoutChildren_data()
{
    QTest::addColumn<QSize>("resizeTo"); // invalid: as loaded
    QTest::addColumn<QSize>("expected");
    QTest::newRow("default window") << QSize() << QSize(800, 600);
    QTest::newRow("larger") << QSize(1000, 700) << QSize(1000, 700);
    QTest::newRow("smaller") << QSize(640, 300) << QSize(640, 300);
    // The window's minimum of 600 x 200 wins over the requested size in both directions.
    QTest::newRow("below the minimum") << QSize(300, 100) << QSize(600, 200);
}

void TestOvdMain::layoutChildren()
{
    QFETCH(QSize, resizeTo);
    QFETCH(QSize, expected);

    QVERIFY(writeIni(generalSection(0)));
    OvdMain window;
    // There is no show() call here, so this wait succeeds only if the window shows itself.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (resizeTo.isValid())
        window.resize(resizeTo);
    QTRY_COMPARE(window.size(), expected);

    const int w = expected.width();
    const int h = expected.height();
    // The heights of the tool bar and the status bar depend on style and font, so they are
    // measured, and the other rectangles are derived from them.
    const int t = window.toolBar->geometry().height();
    QVERIFY(t > 0);
    QCOMPARE(window.toolBar->geometry(), QRect(0, 0, w, t));
    // The logo keeps 5 pixels from the right and top edges: in an 800 pixel wide window its x is
    // 800 - 117 - 5 = 678.
    QCOMPARE(window.logoLabel->geometry(), QRect(w - 117 - 5, 5, 117, 48));
    const int s = window.statusBar()->geometry().height();
    QVERIFY(s > 0);
    QCOMPARE(window.statusBar()->geometry(), QRect(0, h - s, w, s));
    // The details pane gets the height it asks for, but at most half of what the bars leave. With
    // t = 60, s = 20 and a hint of 150, a 600 pixel high window gives min(150, 260) = 150 and
    // leaves 370 for the table; at 200 pixels it gives min(150, 60) = 60, and the table gets the
    // other 60.
    const int d = qMin(window.detailsPane->sizeHint().height(), (h - t - s) / 2);
    QVERIFY(window.detailsPane->isVisible());
    QCOMPARE(window.eventTable->geometry(), QRect(0, t, w, h - t - s - d));
    QCOMPARE(window.detailsPane->geometry(), QRect(0, h - s - d, w, d));
    // Hiding the pane has to hand its whole height to the table at once, as the geometry is
    // compared without a wait. In the example above the table grows from 370 to 520.
    window.detailsAction->toggle();
    QVERIFY(!window.detailsPane->isVisible());
    QCOMPARE(window.eventTable->geometry(), QRect(0, t, w, h - t - s));
}

void TestOvdMain::failedListenShowsInTitle_data()
{
    QTest::addColumn<bool>("logging");
    QTest::newRow("logging off") << false;
    QTest::newRow("logging on") << true;
}

void TestOvdMain::failedListenShowsInTitle()
{
    QFETCH(bool, logging);

    // Holds the port for as long as the window lives. Listening on port 0 lets the system choose,
    // so the number is known only after listen() has succeeded.
    QTcpServer occupant;
    QVERIFY2(occupant.listen(QHostAddress::LocalHost, 0), qPrintable(occupant.errorString()));
    const quint16 port = occupant.serverPort();
    QVERIFY(writeIni(generalSection(port, logging)));

    OvdMain window;
    // The reason after the colon is Qt's own error text, so a different wording or a translation
    // of it in Qt would fail this comparison.
    QTRY_COMPARE_WITH_TIMEOUT(
        window.windowTitle(),
        QStringLiteral("OrvikDemo (V0.00) by Veltra ::: Cannot listen on 127.0.0.1:%1: "
                       "The bound address is already in use")
            .arg(port),
        10000);
    // The log is looked at only when logging is on. It may be written after the title has changed,
    // hence the second wait.
    if (logging) {
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logPath()).contains("SRV: Listen error"), 10000);
    }
}

void TestOvdMain::failedListenOffersAnotherPort_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("for this run") << false;
    QTest::newRow("saved as Listen.Port") << true;
}

// A taken port: the window offers another without a restart, and the file
// gets it only when asked to.
void TestOvdMain::failedListenOffersAnotherPort()
{
    QFETCH(bool, keep);

    // Declared outside the inner block: the port has to stay taken while the window retries, and
    // serverPort() is needed again for the comparison with the saved file.
    QTcpServer occupant;
    QVERIFY2(occupant.listen(QHostAddress::LocalHost, 0), qPrintable(occupant.errorString()));
    QVERIFY(writeIni(generalSection(occupant.serverPort())));
    // Asked for while the occupant holds its own port, so that the two numbers differ and the
    // saved file shows which one was kept.
    const quint16 port = freeLoopbackPort();
    QVERIFY(port != 0);
    {
        // The block ends the window's life before the ini file is read, so the check covers
        // anything written while it closes as well.
        OvdMain window;
        ListenRetry *retry = window.listenRetry;
        QTRY_VERIFY_WITH_TIMEOUT(retry->isVisible(), 10000);
        // The offer must not block the main window, which stays usable while its port is taken.
        QVERIFY(!retry->isModal());
        QVERIFY2(retry->failureLabel->text().startsWith(
                     QStringLiteral("Cannot listen on 127.0.0.1:%1: ").arg(occupant.serverPort())),
                 qPrintable(retry->failureLabel->text()));
        retry->portBox->setValue(port);
        retry->keepCheck->setChecked(keep);
        // The test relies on the accepting button being the first in the box. One click has to
        // hide the dialog at once and start the new attempt, whose result then appears in the
        // title.
        const auto buttons = retry->findChild<QDialogButtonBox *>();
        QTest::mouseClick(buttons->buttons().constFirst(), Qt::LeftButton);
        QVERIFY(!retry->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(),
                                  QStringLiteral("OrvikDemo (V0.00) by Veltra ::: Listening on 127.0.0.1:%1").arg(port),
                                  10000);
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    }
    const QByteArray saved = readFile(iniPath());
    const quint16 expected = keep ? port : occupant.serverPort();
    // The line breaks on both sides make this a match of the whole line; without the last one, a
    // port 4010 would also be found in "Listen.Port=40101".
    QVERIFY2(saved.contains("\nListen.Port=" + QByteArray::number(expected) + '\n'), saved.constData());
}

void TestOvdMain::eventFromScannerBecomesRow_data()
{
    QTest::addColumn<bool>("atTheStop");
    QTest::newRow("while the window runs") << false;
    // The window stops the host while the answer waits in its pause. No
    // drain runs before the stop's: the event loop does not, and the
    // history has the row once the answer is decided.
    QTest::newRow("answer in flight at the stop") << true;
}

// Follows one notification from the socket to the table, and the answer back. Both rows must end
// with the same answer and the same single table row, whether the event loop or the host's stop
// delivers it.
void TestOvdMain::eventFromScannerBecomesRow()
{
    QFETCH(bool, atTheStop);

    // One tag in the array notation of QSettings: entries are numbered from 1 and size gives their
    // count. Its UID is the one expected in the table's third cell.
    QVERIFY(writeIni(generalSection(0)
                     + QStringLiteral("\n[Tags]\n1\\UID=123456\n1\\Action=Ok_LED-Green,0,10\nsize=1\n")));
    OvdMain window;
    QTRY_COMPARE_WITH_TIMEOUT(int(window.host->listenOutcome().state()), int(ListenOutcome::Listening),
                              10000);

    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, window.host->listenOutcome().port());
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    scanner.write(barcodeNotification());
    if (atTheStop) {
        // No event loop runs in this branch, so the socket has to be told to send its data.
        QVERIFY(scanner.waitForBytesWritten(10000));
        const QDeadlineTimer deadline(30000);
        // A plain sleep loop, because a QTRY macro would run the event loop, and a drain there
        // could add the table row before the stop. The history's count shows that the event exists
        // without letting the window see it.
        while (window.host->history->status().written < 1 && !deadline.hasExpired())
            QThread::msleep(5);
        QCOMPARE(window.host->history->status().written, qint64(1));
        // Confirms the starting point: the event is in the history but not in the table, so the
        // row found after stop() can only come from the stop.
        QCOMPARE(window.eventTable->rowCount(), 0);
        window.host->stop();
        QCOMPARE(window.eventTable->rowCount(), 1);
    }

    const QByteArray expected = frame(QByteArray::fromHex("72 01 01 21 01 00 0A"));
    QByteArray answer;
    // TCP may deliver the answer in pieces, so reading goes on until it is complete. A timeout or
    // a closed connection ends the loop, and the comparison then shows the bytes that did arrive.
    while (answer.size() < expected.size() && scanner.waitForReadyRead(10000))
        answer += scanner.readAll();
    QCOMPARE(answer.toHex(' '), expected.toHex(' '));

    // waitForReadyRead() does not run the window's event loop, so in the running case the row may
    // appear only during this wait.
    QTRY_COMPARE_WITH_TIMEOUT(window.eventTable->rowCount(), 1, 10000);
    // The space at the end of "Trigger " is part of the expected cell text.
    const QStringList expectedCells{"SC01", "Barcode", "123456", "Trigger ", "Ok"};
    for (int column = 0; column < 5; ++column)
        QCOMPARE(window.eventTable->item(0, column)->text(), expectedCells.at(column));
}

void TestOvdMain::allowListInTitleAndServer_data()
{
    QTest::addColumn<QString>("allowFrom");
    QTest::addColumn<QString>("from");

    // A list that is given but holds nothing usable has to admit nobody; treating it as no list at
    // all would open the port to everyone.
    const QString nobody = QStringLiteral("nobody (no usable Listen.AllowFrom entry)");
    QTest::newRow("range without loopback") << "10.0.0.0/8" << "10.0.0.0/8";
    // Typing errors that the INI notation reads as no text at all.
    QTest::newRow("comma alone") << "," << nobody;
    // QSettings reads a semicolon as the start of a comment, so the address behind it is lost. The
    // title must say so and not claim that loopback is allowed.
    QTest::newRow("semicolon first") << ";127.0.0.1" << nobody;
    QTest::newRow("@Invalid()") << "@Invalid()" << nobody;
}

// The window honours Listen.AllowFrom as the service does: the title names
// the list, and a loopback scanner outside it is closed without an answer.
void TestOvdMain::allowListInTitleAndServer()
{
    QFETCH(QString, allowFrom);
    QFETCH(QString, from);

    // Appended without a section header, the key belongs to [General], so that has to be the last
    // section generalSection() writes.
    QVERIFY(writeIni(generalSection(0) + QStringLiteral("Listen.AllowFrom=%1\n").arg(allowFrom)));
    OvdMain window;
    QTRY_COMPARE_WITH_TIMEOUT(int(window.host->listenOutcome().state()), int(ListenOutcome::Listening),
                              10000);
    const quint16 port = window.host->listenOutcome().port();
    QTRY_COMPARE_WITH_TIMEOUT(window.windowTitle(),
                              QStringLiteral("OrvikDemo (V0.00) by Veltra ::: Listening on "
                                             "127.0.0.1:%1, only from %2").arg(port).arg(from),
                              10000);

    QTcpSocket scanner;
    scanner.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY2(scanner.waitForConnected(10000), qPrintable(scanner.errorString()));
    // The system completes the connection before the server can judge the peer, so a refused
    // scanner still connects and notices the refusal only by the close. The state is tested first
    // below because waitForDisconnected() returns false on a socket that is already closed.
    scanner.write(barcodeNotification());
    // Closed at once, well before the 500 ms pause of an answer.
    QVERIFY(scanner.state() == QAbstractSocket::UnconnectedState || scanner.waitForDisconnected(10000));
    QCOMPARE(scanner.readAll(), QByteArray());
}

namespace {

// The scanners seen, and the failures with their tooltip.
QString scannersCount(const OvdMain &window)
{
    // The result has the form "seen|failed|tooltip", for example "Scanners seen (5 min): 0|Failed:
    // 0|No failed exchange since the start". Labels are recognised by how their text starts, and a
    // part stays empty if no label matches.
    QString seen;
    QString failed;
    for (const QLabel *label : window.statusBar()->findChildren<QLabel *>()) {
        if (label->text().startsWith(QLatin1String("Scanners seen")))
            seen = label->text();
        else if (label->text().startsWith(QLatin1String("Failed:")))
            failed = label->text() + QLatin1Char('|') + label->toolTip();
    }
    return seen + QLatin1Char('|') + failed;
}

} // namespace

// The Scanners view docks below the table, which keeps the room above it,
// and shows a row per scanner of the events the host drains; the status bar
// counts them and their failures.
void TestOvdMain::scannersViewShowsTheHandedEvents()
{
    QVERIFY(writeIni(generalSection(0)));
    OvdMain window(loopbackRun());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ScannersView *view = window.scannersView;
    QVERIFY(!view->isVisible());
    QCOMPARE(scannersCount(window), QStringLiteral("Scanners seen (5 min): 0|Failed: 0|No failed exchange since the start"));

    ScannerEvent answered{"SC01", "EPC", "01", "None", "Ok"};
    // The status bar counts scanners of the last five minutes, so the event needs a current time
    // to be counted.
    answered.received = QDateTime::currentDateTimeUtc();
    answered.peer = QHostAddress(QStringLiteral("192.0.2.7"));
    answered.peerPort = 50123;
    ScannerEvent failed = answered;
    // With an empty ID and another address, this event has to count as a scanner of its own, shown
    // as "(no ID)".
    failed.scannerId.clear();
    failed.peer = QHostAddress(QStringLiteral("192.0.2.9"));
    failed.result = EventResult::BadFrame;
    // One event can stand for several exchanges. This one adds 4 to the failures and to its row's
    // events, though it is a single entry in the queue.
    failed.exchanges = 4;
    window.host->eventQueue.append(answered);
    window.host->eventQueue.append(failed);
    // The events skip the network and are drained by hand, so the results can be compared at once.
    window.host->drain();
    QCOMPARE(scannersCount(window),
             QStringLiteral("Scanners seen (5 min): 2|Failed: 4|Failed exchanges since the start: 4\nbad frame: 4"));

    // Hidden, it caught nothing; shown, it has every scanner.
    QCOMPARE(view->model->rowCount(), 0);
    const QList<QAction *> actions = window.toolBar->actions();
    QVERIFY(actions.contains(view->toggleViewAction()));
    view->toggleViewAction()->trigger();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(window.dockWidgetArea(view), Qt::BottomDockWidgetArea);
    QTRY_VERIFY(window.detailsPane->geometry().bottom() < view->geometry().top());
    QVERIFY(window.eventTable->height() > 0);

    // Taken from the table and not from view->model, so row numbers are those on screen and follow
    // the sorting.
    const QAbstractItemModel *rows = view->table->model();
    QCOMPARE(rows->rowCount(), 2);
    // Sorted by events, SC01 with 1 comes before the scanner without an ID with 4, which fixes the
    // rows used below.
    view->table->sortByColumn(ScannerTableModel::EventsColumn, Qt::AscendingOrder);
    const auto cell = [rows](int row, int column, int role = Qt::DisplayRole) {
        return rows->index(row, column).data(role).toString();
    };
    QCOMPARE(cell(0, ScannerTableModel::ScannerIdColumn), QStringLiteral("SC01"));
    QCOMPARE(cell(0, ScannerTableModel::PeerColumn), QStringLiteral("192.0.2.7:50123"));
    // Seen today: the time in the cell, the date too in the tooltip.
    QCOMPARE(cell(0, ScannerTableModel::LastSeenColumn),
             answered.received.toLocalTime().toString(QStringLiteral("HH:mm:ss")));
    QCOMPARE(cell(0, ScannerTableModel::LastSeenColumn, Qt::ToolTipRole),
             answered.received.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QCOMPARE(cell(0, ScannerTableModel::EventsColumn), QStringLiteral("1"));
    QCOMPARE(cell(0, ScannerTableModel::LastResultColumn), QStringLiteral("answered"));
    QCOMPARE(cell(1, ScannerTableModel::ScannerIdColumn), QStringLiteral("(no ID)"));
    QCOMPARE(cell(1, ScannerTableModel::EventsColumn), QStringLiteral("4"));
    QCOMPARE(cell(1, ScannerTableModel::FailuresColumn), QStringLiteral("4"));
    QCOMPARE(cell(1, ScannerTableModel::LastResultColumn), QStringLiteral("bad frame"));
    QCOMPARE(cell(1, ScannerTableModel::FailuresColumn, Qt::ToolTipRole),
             QStringLiteral("Failures by result:\nbad frame: 4"));

    // The same scanner again updates its row, which moves with the sort;
    // a new one adds one.
    view->table->selectRow(0);
    // SC01 rises from 1 to 1 + 5 = 6 events and passes the 4 of the scanner without an ID, while
    // the new SC02 has 1. The order becomes 1, 4, 6, and SC01 moves from row 0 to row 2.
    for (int i = 0; i < 5; ++i)
        window.host->eventQueue.append(answered);
    answered.scannerId = QStringLiteral("SC02");
    window.host->eventQueue.append(answered);
    window.host->drain();
    QCOMPARE(rows->rowCount(), 3);
    QCOMPARE(cell(2, ScannerTableModel::ScannerIdColumn), QStringLiteral("SC01"));
    QCOMPARE(cell(2, ScannerTableModel::EventsColumn), QStringLiteral("6"));
    // The selection has to stay with the scanner and not with the row number.
    QCOMPARE(view->table->selectionModel()->selectedRows().value(0).row(), 2);
    QCOMPARE(scannersCount(window).section(QLatin1Char('|'), 0, 0), QStringLiteral("Scanners seen (5 min): 3"));

    view->toggleViewAction()->trigger();
    // With the view hidden again, the table and the details pane must fill all the height between
    // the tool bar and the status bar.
    QTRY_COMPARE(window.eventTable->height() + window.detailsPane->height(),
                 window.statusBar()->geometry().top() - window.toolBar->height());
}

#ifdef OVD_WEB
void TestOvdMain::webAddressInStatusBar()
{
    QVERIFY(writeIni(generalSection(0) + QStringLiteral("[History]\nEnabled=false\n[Web]\nEnabled=true\nPort=0\n")));
    OvdMain window(loopbackRun());
    // Read straight after construction, so the web server must have its port by the time the
    // constructor returns.
    const QString message = window.statusBar()->currentMessage();
    QVERIFY2(message.startsWith(QLatin1String("Web interface on http://127.0.0.1:")), qPrintable(message));
    // Port=0 asks for any free port, and the message has to name the one really bound.
    QVERIFY(!message.endsWith(QLatin1String(":0/")));
    // The tool bar keeps a way to the pages after the message is gone.
    const QAction *open = window.toolBar->findChild<QAction *>(QStringLiteral("webPageAction"));
    QVERIFY(open);
    QVERIFY2(open->toolTip().endsWith(message.mid(message.indexOf(QLatin1String("http://")))),
             qPrintable(open->toolTip()));
}
#endif

// The class has Q_OBJECT in a .cpp file, so the generated moc code is included here, after the
// complete class.
OVD_TEST_WIDGETS_MAIN(TestOvdMain)
#include "tst_ovdmain.moc"

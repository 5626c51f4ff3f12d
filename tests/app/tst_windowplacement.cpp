/*
 * Checks the function that turns a wanted window rectangle and a list of screen areas into the
 * rectangle the window gets. Each table row supplies the screens, the wish and the expected
 * result, and the test body compares position and size exactly.
 */
#include "support/testmain.h"
#include "app/windowplacement.h"

#include <QtTest>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void placedOnScreens_data();
    void placedOnScreens();
};

// Screens as their available areas, the primary one first: a laptop at the
// origin with a taskbar of 40 pixels, and a monitor to its right.
void TestWindowPlacement::placedOnScreens_data()
{
    QTest::addColumn<QVector<QRect>>("screens");
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("placed");

    const QVector<QRect> laptop{QRect(0, 0, 1366, 728)};
    const QVector<QRect> two{QRect(0, 0, 1366, 728), QRect(1366, 0, 1920, 1080)};

    QTest::newRow("fits: stays") << laptop << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
    QTest::newRow("40000x30000 at the origin")
        << laptop << QRect(0, 0, 40000, 30000) << QRect(0, 0, 1366, 728);
    QTest::newRow("40000x30000 from far up and left")
        << laptop << QRect(-20000, -20000, 40000, 30000) << QRect(0, 0, 1366, 728);
    QTest::newRow("taller than the area above the taskbar")
        << laptop << QRect(50, 10, 800, 900) << QRect(50, 0, 800, 728);
    QTest::newRow("partly off the right edge keeps its place")
        << laptop << QRect(1000, 100, 800, 600) << QRect(1000, 100, 800, 600);
    // The area ends at 1366 and 728, so the expected corner leaves 100 pixels of the window
    // visible each way: 1366 - 100 = 1266 and 728 - 100 = 628.
    QTest::newRow("top-left part off the edge moves in")
        << laptop << QRect(1300, 700, 800, 600) << QRect(1266, 628, 800, 600);
    QTest::newRow("above the top edge moves down")
        << laptop << QRect(100, -30, 800, 600) << QRect(100, 0, 800, 600);
    // No part of the wish touches the laptop, so all of the window has to fit: x rises from -1500
    // to 0, and y becomes 728 - 480 = 248.
    QTest::newRow("on a screen that is gone: wholly onto the primary")
        << laptop << QRect(-1500, 900, 640, 480) << QRect(0, 248, 640, 480);
    QTest::newRow("on the second screen: its size counts")
        << two << QRect(1500, 50, 1800, 1000) << QRect(1500, 50, 1800, 1000);
    // Only 1366 - 1300 = 66 columns lie on the laptop.
    QTest::newRow("mostly on the second screen: shrunk to it")
        << two << QRect(1300, 0, 3000, 2000) << QRect(1366, 0, 1920, 1080);
    QTest::newRow("zero size gets one pixel")
        << laptop << QRect(10, 10, 0, 0) << QRect(10, 10, 1, 1);
    QTest::newRow("no screens: as wanted")
        << QVector<QRect>() << QRect(0, 0, 40000, 30000) << QRect(0, 0, 40000, 30000);
}

void TestWindowPlacement::placedOnScreens()
{
    QFETCH(QVector<QRect>, screens);
    QFETCH(QRect, wanted);
    QFETCH(QRect, placed);

    // Without the leading :: the name would find this slot, which takes no arguments.
    QCOMPARE(::placedOnScreens(wanted, screens), placed);
}

OVD_TEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"

/*
 * Generates the main() of a test program. HOME is redirected before the application object exists,
 * so code that looks it up during or after construction sees the temporary directory. The
 * directory is declared first and so destroyed last, after the test object and the application. If
 * it cannot be created, the program returns 1 without running a test.
 */
#ifndef TESTMAIN_H
#define TESTMAIN_H

#include <QTemporaryDir>
#include <QtTest>

// Like QTEST_MAIN / QTEST_GUILESS_MAIN, but the test runs with HOME pointed
// at a fresh temporary directory, so nothing touches the real home.
#define OVD_TEST_MAIN_IMPL(TestObject, AppClass)                                   \
    int main(int argc, char *argv[])                                               \
    {                                                                              \
        QTemporaryDir home;                                                        \
        if (!home.isValid())                                                       \
            return 1;                                                              \
        qputenv("HOME", home.path().toLocal8Bit());                                \
        AppClass app(argc, argv);                                                  \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                   \
        TestObject tc;                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                 \
        return QTest::qExec(&tc, argc, argv);                                      \
    }

// QCoreApplication is enough for tests without windows and needs no display.
#define OVD_TEST_GUILESS_MAIN(TestObject) OVD_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define OVD_TEST_WIDGETS_MAIN(TestObject) OVD_TEST_MAIN_IMPL(TestObject, QApplication)

#endif // TESTMAIN_H

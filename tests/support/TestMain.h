/*
 * Supplies a main() that readies the process, creates the application and then hands one test
 * object to QTest; the root setting comes first, before QApplication exists.
 */
#pragma once
// main() of a test executable: like QTEST_MAIN, and lets Chromium start as root.

#include "platform/Root.h"

#include <QApplication>
#include <QTest>

// TestObject is a type name; it is built after the application, so its members may rely on one.
// The fixed 96 DPI keeps the screen's own value out of font sizes. The exit code is zero when no
// test failed.
#define KESTRO_TEST_MAIN(TestObject)                                                               \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        Platform::allowWebEngineAsRoot();                                                          \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

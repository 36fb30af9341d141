#pragma once
// main() of a test executable that uses the HTML view: like KESTRO_TEST_MAIN,
// with the process readied for views before the application object.

#include "htmlview/HtmlView.h"

#include <QApplication>
#include <QTest>

#define KESTRO_WEB_TEST_MAIN(TestObject)                                                           \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        HtmlView::prepareProcess();                                                                \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

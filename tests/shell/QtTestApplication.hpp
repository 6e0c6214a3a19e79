#pragma once

#include <QApplication>

namespace orvanta::testing {

// The one QApplication of a test program, on the offscreen platform.
inline QApplication& qtTestApplication() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication application(argc, argv);
    return application;
}

} // namespace orvanta::testing

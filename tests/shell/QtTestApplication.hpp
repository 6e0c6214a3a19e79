#pragma once

#include <QApplication>

namespace orvanta::testing {

// The one QApplication of a test program, on the offscreen platform. Never destroyed:
// at exit it would outlive objects Qt's own statics delete first.
inline QApplication& qtTestApplication() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* application = new QApplication(argc, argv);
    return *application;
}

} // namespace orvanta::testing

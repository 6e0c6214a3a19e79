#pragma once

#include "OrvantaKit/core/ChildProcess.hpp"
#include "tests/support/WaitUntil.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace orvanta::testing {

// A private Xvfb display (the first free one of :71–:79) with openbox on it, both
// stopped when this object goes.
class XTestSession {
  public:
    enum class WindowManager { openbox, none };

    explicit XTestSession(WindowManager windowManager = WindowManager::openbox);
    ~XTestSession();
    XTestSession(const XTestSession&) = delete;
    XTestSession& operator=(const XTestSession&) = delete;

    const std::string& display() const { return display_; }

  private:
    static void stopProcess(std::unique_ptr<ChildProcess>& process);

    std::string display_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ChildProcess> windowManager_;
};

// One window of the test client program, driven through its standard input.
class TestWindow {
  public:
    struct Options {
        std::string title = "Test Window";
        std::string wmClass = "x11-test-client,X11TestClient";
        int width = 640;
        int height = 480;
        std::string type; // e.g. "dock"
    };

    TestWindow(const XTestSession& session, const Options& options);
    ~TestWindow();

    std::uint32_t id() const { return id_; }
    // Sends one command line and waits for the client's "ok".
    void command(const std::string& line);

  private:
    std::string readLine(double timeoutSeconds);

    std::unique_ptr<ChildProcess> process_;
    std::string buffer_;
    std::uint32_t id_ = 0;
};

} // namespace orvanta::testing

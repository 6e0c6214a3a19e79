#include "OrvantaKit/capture/x11/X11WindowStream.hpp"

#include "OrvantaKit/capture/x11/X11FrameGrabber.hpp"
#include "OrvantaKit/capture/x11/X11Session.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace orvanta::x11 {

struct X11WindowStream::Capture {
    std::unique_ptr<X11Session> session;
    std::unique_ptr<X11FrameGrabber> grabber;
    xcb_window_t window = 0;
    StreamConfiguration configuration;
    WindowSystem::StreamHandlers handlers;
    int wakeFd = -1;

    std::mutex handlerMutex; // held while a handler runs, so stop() can wait it out
    bool stopped = false;    // guarded by handlerMutex
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false; // guarded by doneMutex

    ~Capture() {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }

    void run();
    // Reads queued events; true when the window is gone or the connection is lost.
    bool windowEnded();
    // The server maps and unmaps the window as it is shown and hidden.
    void reportShown(bool shown) {
        if (handlers.onShownChanged)
            deliver([&] { handlers.onShownChanged(shown); });
    }
    void deliver(const std::function<void()>& call) {
        std::lock_guard lock(handlerMutex);
        if (!stopped)
            call();
    }
};

std::unique_ptr<X11WindowStream> X11WindowStream::start(const std::string& displayName,
                                                        std::uint32_t windowID,
                                                        const StreamConfiguration& configuration,
                                                        WindowSystem::StreamHandlers handlers) {
    auto capture = std::make_shared<Capture>();
    capture->session = std::make_unique<X11Session>(displayName);
    if (auto problem = capture->session->compositeProblem())
        throw std::runtime_error(*problem);
    capture->window = windowID;
    capture->configuration = configuration;
    capture->handlers = std::move(handlers);
    xcb_connection_t* connection = capture->session->connection();

    // Watching for the window's destruction also proves that it exists.
    std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_change_window_attributes_checked(connection, windowID, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        throw std::runtime_error("The window " + std::to_string(windowID) + " no longer exists.");
    }
    // Minimised and other-workspace windows are unmapped: said before the first frame.
    if (capture->handlers.onShownChanged) {
        auto attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, windowID), nullptr);
        const bool shown = !attributes || attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        capture->handlers.onShownChanged(shown);
    }
    capture->grabber = std::make_unique<X11FrameGrabber>(*capture->session, windowID);
    capture->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (capture->wakeFd < 0)
        throw std::runtime_error("The capture thread's wake-up channel could not be made.");
    return std::unique_ptr<X11WindowStream>(new X11WindowStream(std::move(capture)));
}

X11WindowStream::X11WindowStream(std::shared_ptr<Capture> capture)
    : capture_(std::move(capture)), thread_([capture = capture_] {
          pthread_setname_np(pthread_self(), "OrvantaCapture");
          capture->run();
          std::lock_guard lock(capture->doneMutex);
          capture->done = true;
          capture->doneChanged.notify_all();
      }) {}

X11WindowStream::~X11WindowStream() {
    stop(5.0);
}

void X11WindowStream::stop(double timeoutSeconds) {
    if (!thread_.joinable())
        return;
    if (std::this_thread::get_id() == thread_.get_id()) {
        // Called from a handler: the handler lock is already ours.
        capture_->stopped = true;
        thread_.detach();
        return;
    }
    {
        std::lock_guard lock(capture_->handlerMutex);
        capture_->stopped = true;
    }
    std::uint64_t one = 1;
    (void)!::write(capture_->wakeFd, &one, sizeof one);
    std::unique_lock lock(capture_->doneMutex);
    bool finished = capture_->doneChanged.wait_for(
        lock, std::chrono::duration<double>(timeoutSeconds), [this] { return capture_->done; });
    lock.unlock();
    if (finished)
        thread_.join();
    else
        thread_.detach(); // it owns its state and ends on its own
}

bool X11WindowStream::Capture::windowEnded() {
    xcb_connection_t* connection = session->connection();
    bool ended = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        const auto type = event->response_type & 0x7F;
        if (type == XCB_DESTROY_NOTIFY &&
            reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == window)
            ended = true;
        else if (type == XCB_UNMAP_NOTIFY &&
                 reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window == window)
            reportShown(false);
        else if (type == XCB_MAP_NOTIFY &&
                 reinterpret_cast<xcb_map_notify_event_t*>(event)->window == window)
            reportShown(true);
        std::free(event);
    }
    return ended || session->hasError();
}

void X11WindowStream::Capture::run() {
    using Clock = std::chrono::steady_clock;
    auto interval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(configuration.minimumFrameIntervalSeconds));
    auto next = Clock::now();
    int fd = xcb_get_file_descriptor(session->connection());
    for (;;) {
        {
            std::lock_guard lock(handlerMutex);
            if (stopped)
                return;
        }
        if (Clock::now() >= next) {
            if (auto image = grabber->grab())
                deliver([&] { handlers.onFrame(std::move(*image)); });
            next += interval;
            if (next < Clock::now())
                next = Clock::now() + interval;
        }
        if (windowEnded()) {
            deliver([&] { handlers.onStopped(); });
            return;
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        ::poll(fds, 2, int(std::max<long long>(wait.count(), 0)) + 1);
    }
}

} // namespace orvanta::x11

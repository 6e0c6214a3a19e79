#include "OrvantaKit/capture/ScreenRecordingProbe.hpp"

#include "OrvantaKit/capture/ScreenRecordingPermission.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace orvanta {

ScreenRecordingProbe ScreenRecordingProbe::standard(double timeoutSeconds,
                                                    std::shared_ptr<WindowSystem> windowSystem) {
    return ScreenRecordingProbe{timeoutSeconds, &ScreenRecordingPermission::preflight,
                                [windowSystem] { windowSystem->listWindows(); }};
}

bool ScreenRecordingProbe::probe() const {
    if (preflight && preflight())
        return true;
    struct Outcome {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<bool> loaded;
    };
    auto outcome = std::make_shared<Outcome>();
    // The loader cannot be cancelled; when it hangs its thread ends whenever it returns.
    std::thread([outcome, loader = contentLoader] {
        bool loaded = false;
        try {
            if (loader) {
                loader();
                loaded = true;
            }
        } catch (...) {
        }
        std::lock_guard lock(outcome->mutex);
        outcome->loaded = loaded;
        outcome->finished.notify_all();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    if (timeout > 0)
        outcome->finished.wait_for(lock, std::chrono::duration<double>(timeout),
                                   [&] { return outcome->loaded.has_value(); });
    return outcome->loaded.value_or(false);
}

} // namespace orvanta

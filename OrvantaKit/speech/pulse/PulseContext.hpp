#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;

namespace orvanta {

class PulseConnectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A connection to the PulseAudio server (PULSE_SERVER or the user's own) on a threaded
// main loop. Backends share it; every library call happens with the loop locked.
class PulseContext {
  public:
    // Throws PulseConnectionError with the server's reason when no server answers.
    static std::shared_ptr<PulseContext> connect(const std::string& applicationName);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    // Runs `work` with the main loop locked (not from the loop's own thread).
    void locked(const std::function<void()>& work) const;
    // With the loop locked: waits until `operation` is done, then releases it.
    void waitFor(pa_operation* operation) const;
    // Wakes a waitFor() or a wait on the loop; for callbacks.
    void signal() const;
    // The text of the context's last error.
    std::string lastErrorText() const;
    // Keeps `object` alive as long as the connection: callbacks of operations still
    // under way may point at it after its user is gone.
    void keepAlive(std::shared_ptr<void> object) { keptAlive_.push_back(std::move(object)); }

    struct PrivateTag {};
    PulseContext(PrivateTag, pa_threaded_mainloop* mainloop, pa_context* context);

  private:
    pa_threaded_mainloop* mainloop_;
    pa_context* context_;
    std::vector<std::shared_ptr<void>> keptAlive_; // changed with the loop locked
};

} // namespace orvanta

#pragma once

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_time_event;
struct pa_mainloop_api;
struct timeval;

namespace orvanta {

class PulseConnectionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A connection to the PulseAudio server (PULSE_SERVER or the user's own) on a threaded
// main loop. Backends share it; every library call happens with the loop locked.
// When the server goes away (a crash, a restart) the connection is made again, with
// backoff, for as long as this object lives; context() then names the new connection.
class PulseContext {
  public:
    // How long connecting and each operation may take before a frozen server is given up.
    static constexpr double timeoutSeconds = 5;

    // Throws PulseConnectionError with the server's reason when no server answers.
    static std::shared_ptr<PulseContext> connect(const std::string& applicationName);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    // The current connection; only while the loop is locked.
    pa_context* context() const { return context_; }
    // With the loop locked: whether the current connection is ready for use.
    bool isReady() const;

    // Runs `work` with the main loop locked (not from the loop's own thread).
    void locked(const std::function<void()>& work) const;
    // With the loop locked: waits until `operation` is done, then releases it. An
    // operation that takes longer than timeoutSeconds is cancelled; false then.
    bool waitFor(pa_operation* operation) const;
    // With the loop locked: waits until `done()` holds (checked after each wake-up of
    // the loop) or `seconds` have passed; false on timeout.
    bool waitUntil(const std::function<bool()>& done, double seconds) const;
    // Wakes a waitFor() or a wait on the loop; for callbacks.
    void signal() const;
    // The text of the context's last error.
    std::string lastErrorText() const;
    // Keeps `object` alive as long as the connection: callbacks of operations still
    // under way may point at it after its user is gone.
    void keepAlive(std::shared_ptr<void> object) { keptAlive_.push_back(std::move(object)); }

    // With the loop locked: gives up the current connection as lost (a server that
    // stopped answering) and makes it again with backoff, telling the listeners.
    void abandonConnection();

    // Called on the loop's thread, with the loop locked, when the connection is lost
    // (false) and each time it is made again (true). Add and remove with the loop locked.
    using ConnectionListener = std::function<void(bool ready)>;
    int addConnectionListener(ConnectionListener listener);
    void removeConnectionListener(int token);

  private:
    // Only connect() can build one.
    struct Passkey {};

  public:
    PulseContext(Passkey, std::string applicationName, pa_threaded_mainloop* mainloop);

  private:
    bool startConnecting();
    void dropConnection();
    void connectionStateChanged();
    void scheduleReconnect();
    static void stateCallback(pa_context*, void* userdata);
    static void reconnectDue(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata);

    std::string applicationName_;
    pa_threaded_mainloop* mainloop_;
    pa_context* context_ = nullptr;
    bool wasReady_ = false; // the current connection reached READY
    pa_time_event* reconnectEvent_ = nullptr;
    double reconnectDelaySeconds_ = 0;
    std::map<int, ConnectionListener> listeners_;
    int nextListenerToken_ = 1;
    std::vector<std::shared_ptr<void>> keptAlive_; // changed with the loop locked
};

} // namespace orvanta

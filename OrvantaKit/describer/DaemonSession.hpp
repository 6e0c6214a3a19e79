#pragma once

#include "OrvantaKit/core/ChildProcess.hpp"
#include "OrvantaKit/core/DescribeDiagnostics.hpp"
#include "OrvantaKit/core/SceneDescription.hpp"
#include "OrvantaKit/describer/DaemonDescriberConfig.hpp"
#include "OrvantaKit/describer/DaemonLineReader.hpp"
#include "OrvantaKit/describer/DaemonReply.hpp"
#include "OrvantaKit/describer/DaemonRequest.hpp"
#include "OrvantaKit/describer/FrameQuestionAnswering.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanta {

// What the session tells its owner about the daemon's answers.
struct DaemonSessionObservers {
    // Once per session, before the first picture is sent, when the daemon sends
    // pictures to another computer: that computer's host name.
    std::function<void(const std::string& host)> remoteHost;
    // A description or answer came from the built-in engine because the models or the
    // server did not answer: the daemon's reason.
    std::function<void(const std::string& reason)> fallback;
};

// Per-command deadlines of the daemon session.
struct DaemonSessionTimeouts {
    double pingSeconds = 10.0;
    double preloadSeconds = 10.0;
    double describeSeconds = 180.0;
    double askSeconds = 180.0;
    // How long a daemon told to quit may take to end (a model server it runs stops first).
    double quitSeconds = 5.0;
};

// Owns the describer daemon's long-lived child: starts it on first use, proves it alive
// with "ping", sends one command at a time with a deadline, and after a failure that
// points at a broken child replaces it and retries the command once.
// Callers may overlap; each command waits until the previous one is done.
class DaemonSession {
  public:
    using Timeouts = DaemonSessionTimeouts;

    // `environment` is added to the child's (the engine choice); HF_HOME is always the
    // model cache folder.
    explicit DaemonSession(DaemonDescriberConfig config, Timeouts timeouts = {},
                           std::map<std::string, std::string> environment = {},
                           DaemonSessionObservers observers = {});
    ~DaemonSession();
    DaemonSession(const DaemonSession&) = delete;
    DaemonSession& operator=(const DaemonSession&) = delete;

    // Failures leave as OrvantaError::describerUnavailable with the message.
    SceneDescription describe(const DaemonRequest& request,
                              const std::optional<DescribeDiagnostics>& localDiagnostics);
    FrameQuestionAnswer answer(const DaemonRequest& request);

    // Whether a command whose child died may start a fresh child and try once more.
    enum class Relaunch { allowed, never };

    // Failures leave unmapped (DaemonProtocolError or another error).
    void runPreload(Relaunch mayRelaunch = Relaunch::allowed);

    // Starts the daemon and proves it alive now, so that the next command finds it ready.
    // A failure is kept for the next command, which meets it as its own first attempt:
    // the same relaunch and the same error as without this call.
    void start();

    // Sends "quit" if a child is running (no reply is read) and waits until it has ended,
    // at most the quit deadline; one still running then is terminated. Later commands fail
    // with notRunning instead of starting a new child.
    void shutdown();

    const DaemonDescriberConfig& config() const { return config_; }

  private:
    using Acceptance = std::function<void(const DaemonReply&)>;

    void runWithRelaunch(const DaemonRequest& request, double timeoutSeconds,
                         const Acceptance& accept, Relaunch mayRelaunch);
    void ensureReady();
    DaemonReply send(const DaemonRequest& request, double timeoutSeconds);
    bool shouldRelaunch(std::exception_ptr error) const;
    bool isRunning() const;
    std::optional<int> exitStatus() const;
    void waitForExit(double timeoutSeconds);
    void launch();
    void noticeFallback(const DaemonReply& reply) const;
    // How the child is let go: stopped with SIGTERM, or (already exited) only closed.
    enum class ChildEnding { terminate, closeOnly };
    void teardown(ChildEnding ending);

    DaemonDescriberConfig config_;
    Timeouts timeouts_;
    std::map<std::string, std::string> environment_;
    DaemonSessionObservers observers_;
    bool remoteHostReported_ = false;
    std::mutex commandMutex_; // held for a whole command, relaunch included
    bool shutDown_ = false;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<DaemonLineReader> stdoutReader_;
    std::exception_ptr startFailure_; // from start(), for the next command
};

} // namespace orvanta

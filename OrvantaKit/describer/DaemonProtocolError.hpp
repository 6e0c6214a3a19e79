#pragma once

#include <stdexcept>
#include <string>

namespace orvanta {

// A failure in talking to the describer daemon. what() is the message shown and logged.
class DaemonProtocolError : public std::runtime_error {
  public:
    enum class Kind {
        daemonFailure,
        invalidResponse,
        launchFailed,
        missingExecutable,
        missingScript,
        processExited,
        timeout,
        writeFailed,
        daemonScriptNotResolved,
        imageEncodingFailed,
        notRunning,
        pythonRuntimeNotResolved,
        unexpectedEOF,
    };

    static DaemonProtocolError daemonFailure(const std::string& message);
    static DaemonProtocolError invalidResponse(const std::string& detail);
    static DaemonProtocolError launchFailed(const std::string& detail);
    static DaemonProtocolError missingExecutable(const std::string& path);
    static DaemonProtocolError missingScript(const std::string& path);
    static DaemonProtocolError processExited(int status);
    static DaemonProtocolError timeout(double seconds);
    static DaemonProtocolError writeFailed(const std::string& detail);
    static DaemonProtocolError daemonScriptNotResolved();
    static DaemonProtocolError imageEncodingFailed();
    static DaemonProtocolError notRunning();
    static DaemonProtocolError pythonRuntimeNotResolved();
    static DaemonProtocolError unexpectedEOF();

    Kind kind() const { return kind_; }
    std::string description() const { return what(); }

  private:
    DaemonProtocolError(Kind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}

    Kind kind_;
};

} // namespace orvanta

#include "OrvantaKit/describer/DaemonProtocolError.hpp"

#include <cmath>

namespace orvanta {

using Kind = DaemonProtocolError::Kind;

DaemonProtocolError DaemonProtocolError::daemonFailure(const std::string& message) {
    return {Kind::daemonFailure, message};
}

DaemonProtocolError DaemonProtocolError::invalidResponse(const std::string& detail) {
    return {Kind::invalidResponse, "invalid daemon response: " + detail};
}

DaemonProtocolError DaemonProtocolError::launchFailed(const std::string& detail) {
    return {Kind::launchFailed, "failed to launch describer daemon: " + detail};
}

DaemonProtocolError DaemonProtocolError::missingExecutable(const std::string& path) {
    return {Kind::missingExecutable, "python executable not found: " + path};
}

DaemonProtocolError DaemonProtocolError::missingScript(const std::string& path) {
    return {Kind::missingScript, "daemon script not found: " + path};
}

DaemonProtocolError DaemonProtocolError::processExited(int status) {
    return {Kind::processExited, "describer daemon exited with status " + std::to_string(status)};
}

DaemonProtocolError DaemonProtocolError::timeout(double seconds) {
    // Whole seconds, truncated as an integer conversion does.
    auto whole = static_cast<long long>(std::trunc(seconds));
    return {Kind::timeout, "describer daemon timed out after " + std::to_string(whole) + "s"};
}

DaemonProtocolError DaemonProtocolError::writeFailed(const std::string& detail) {
    return {Kind::writeFailed, "failed to write to describer daemon: " + detail};
}

DaemonProtocolError DaemonProtocolError::daemonScriptNotResolved() {
    return {Kind::daemonScriptNotResolved,
            "Orvanta's daemon script could not be found. Set orvanta.daemon.scriptPath or "
            "reinstall Orvanta."};
}

DaemonProtocolError DaemonProtocolError::imageEncodingFailed() {
    return {Kind::imageEncodingFailed, "failed to encode PNG for describe request"};
}

DaemonProtocolError DaemonProtocolError::notRunning() {
    return {Kind::notRunning, "describer daemon is not running"};
}

DaemonProtocolError DaemonProtocolError::pythonRuntimeNotResolved() {
    return {Kind::pythonRuntimeNotResolved,
            "Orvanta's Python runtime could not be found. Set orvanta.daemon.pythonPath or "
            "install the bundled runtime."};
}

DaemonProtocolError DaemonProtocolError::unexpectedEOF() {
    return {Kind::unexpectedEOF, "describer daemon closed stdout unexpectedly"};
}

} // namespace orvanta

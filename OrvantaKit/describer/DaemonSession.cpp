#include "OrvantaKit/describer/DaemonSession.hpp"

#include "OrvantaKit/core/OrvantaError.hpp"
#include "OrvantaKit/describer/DaemonProtocolError.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string_view>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace orvanta {
namespace {

using Kind = DaemonProtocolError::Kind;

OrvantaError asDescriberUnavailable(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const OrvantaError& orvantaError) {
        return orvantaError;
    } catch (const std::exception& other) {
        return OrvantaError::describerUnavailable(other.what());
    }
}

template <typename Work> auto mappedToOrvantaError(Work&& work) {
    try {
        return work();
    } catch (const CancellationError&) {
        throw;
    } catch (...) {
        throw asDescriberUnavailable(std::current_exception());
    }
}

bool isTimeout(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DaemonProtocolError& protocolError) {
        return protocolError.kind() == Kind::timeout;
    } catch (...) {
        return false;
    }
}

// Writes all of `data` to the non-blocking `fd` unless `deadline` passes first.
void writeBefore(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline,
                 double timeoutSeconds) {
    std::size_t written = 0;
    while (written < data.size()) {
        ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count >= 0) {
            written += std::size_t(count);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            throw DaemonProtocolError::writeFailed(std::strerror(errno));
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw DaemonProtocolError::timeout(timeoutSeconds);
        pollfd waiting{fd, POLLOUT, 0};
        ::poll(&waiting, 1, int(std::min<std::int64_t>(left.count(), 60'000)));
    }
}

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

DaemonSession::DaemonSession(DaemonDescriberConfig config, Timeouts timeouts,
                             std::map<std::string, std::string> environment,
                             DaemonSessionObservers observers)
    : config_(std::move(config)), timeouts_(timeouts), environment_(std::move(environment)),
      observers_(std::move(observers)) {}

DaemonSession::~DaemonSession() {
    std::lock_guard lock(commandMutex_);
    teardown(ChildEnding::terminate);
}

SceneDescription
DaemonSession::describe(const DaemonRequest& request,
                        const std::optional<DescribeDiagnostics>& localDiagnostics) {
    return mappedToOrvantaError([&] {
        std::lock_guard lock(commandMutex_);
        SceneDescription result;
        runWithRelaunch(
            request, timeouts_.describeSeconds,
            [&](const DaemonReply& reply) {
                result = reply.sceneDescription(localDiagnostics);
                noticeFallback(reply);
            },
            Relaunch::allowed);
        return result;
    });
}

FrameQuestionAnswer DaemonSession::answer(const DaemonRequest& request) {
    return mappedToOrvantaError([&] {
        std::lock_guard lock(commandMutex_);
        FrameQuestionAnswer result;
        runWithRelaunch(
            request, timeouts_.askSeconds,
            [&](const DaemonReply& reply) {
                result = reply.frameQuestionAnswer();
                noticeFallback(reply);
            },
            Relaunch::allowed);
        return result;
    });
}

void DaemonSession::runPreload(Relaunch mayRelaunch) {
    std::lock_guard lock(commandMutex_);
    runWithRelaunch(
        DaemonRequest::command("preload"), timeouts_.preloadSeconds,
        [](const DaemonReply& reply) { reply.validatePreloadReply(); }, mayRelaunch);
}

void DaemonSession::start() {
    std::lock_guard lock(commandMutex_);
    try {
        ensureReady();
    } catch (...) {
        startFailure_ = std::current_exception();
    }
}

void DaemonSession::shutdown() {
    std::lock_guard lock(commandMutex_);
    shutDown_ = true;
    if (process_ && process_->stdinFd() >= 0) {
        process_->writeToStdin(DaemonRequest::command("quit").encodedLine()); // failure ignored
        process_->closeStdin();
        waitForExit(timeouts_.quitSeconds);
    }
    teardown(ChildEnding::terminate);
}

void DaemonSession::runWithRelaunch(const DaemonRequest& request, double timeoutSeconds,
                                    const Acceptance& accept, Relaunch mayRelaunch) {
    bool commandSent = false;
    try {
        if (auto failure = std::exchange(startFailure_, nullptr))
            std::rethrow_exception(failure);
        ensureReady();
        commandSent = true;
        accept(send(request, timeoutSeconds));
    } catch (...) {
        if (commandSent && isTimeout(std::current_exception())) {
            // The daemon may have the request half read, and a slow server it waits on may
            // still get the picture: end it, and never send the picture again. (A child
            // that timed out before the command, on "ping", is replaced as before.)
            teardown(ChildEnding::terminate);
            throw;
        }
        if (mayRelaunch == Relaunch::never || !shouldRelaunch(std::current_exception()))
            throw;
        teardown(ChildEnding::terminate);
        runWithRelaunch(request, timeoutSeconds, accept, Relaunch::never);
    }
}

bool DaemonSession::shouldRelaunch(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const DaemonProtocolError& protocolError) {
        switch (protocolError.kind()) {
        case Kind::daemonFailure:
            return false;
        case Kind::invalidResponse:
        case Kind::writeFailed:
        case Kind::processExited:
        case Kind::timeout:
        case Kind::notRunning:
        case Kind::unexpectedEOF:
            return true;
        default:
            break;
        }
    } catch (...) {
    }
    return process_ && !isRunning();
}

std::optional<int> DaemonSession::exitStatus() const {
    if (!process_)
        return std::nullopt;
    if (auto status = process_->tryWait())
        return ChildProcess::exitCode(*status);
    return std::nullopt;
}

void DaemonSession::waitForExit(double timeoutSeconds) {
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::duration<double>(timeoutSeconds));
    while (isRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

bool DaemonSession::isRunning() const {
    return process_ && !exitStatus();
}

void DaemonSession::ensureReady() {
    if (isRunning())
        return;
    teardown(ChildEnding::closeOnly);
    // A warm start still queued when the describer went away must not start a child.
    if (shutDown_)
        throw DaemonProtocolError::notRunning();
    if (config_.pythonPath.empty())
        throw DaemonProtocolError::pythonRuntimeNotResolved();
    if (config_.daemonScriptPath.empty())
        throw DaemonProtocolError::daemonScriptNotResolved();
    if (!isExecutableFile(config_.pythonPath))
        throw DaemonProtocolError::missingExecutable(config_.pythonPath);
    std::error_code error;
    if (!std::filesystem::exists(config_.daemonScriptPath, error))
        throw DaemonProtocolError::missingScript(config_.daemonScriptPath);

    launch();
    try {
        auto pong = send(DaemonRequest::command("ping"), timeouts_.pingSeconds);
        pong.validatePingReply();
        if (pong.remoteHost && !remoteHostReported_ && observers_.remoteHost) {
            remoteHostReported_ = true;
            observers_.remoteHost(*pong.remoteHost);
        }
    } catch (...) {
        teardown(ChildEnding::terminate);
        throw;
    }
}

void DaemonSession::noticeFallback(const DaemonReply& reply) const {
    if (reply.fallbackReason && observers_.fallback)
        observers_.fallback(*reply.fallbackReason);
}

void DaemonSession::launch() {
    ChildProcess::Options options;
    options.executable = config_.pythonPath;
    options.arguments = {config_.daemonScriptPath};
    options.extraEnvironment = environment_;
    options.extraEnvironment["HF_HOME"] = config_.modelCachePath;
    options.pipeStdin = true;
    options.pipeStdout = true;
    options.pipeStderr = false;
    try {
        auto process = std::make_unique<ChildProcess>(options);
        // Only this end: requests are written against their deadline (see send).
        ::fcntl(process->stdinFd(), F_SETFL, ::fcntl(process->stdinFd(), F_GETFL) | O_NONBLOCK);
        stdoutReader_ = std::make_unique<DaemonLineReader>(process->stdoutFd());
        process_ = std::move(process);
    } catch (const std::system_error& error) {
        throw DaemonProtocolError::launchFailed(error.code().message());
    }
}

DaemonReply DaemonSession::send(const DaemonRequest& request, double timeoutSeconds) {
    if (!process_ || !stdoutReader_ || process_->stdinFd() < 0)
        throw DaemonProtocolError::notRunning();
    if (auto status = exitStatus())
        throw DaemonProtocolError::processExited(*status);
    // One deadline for writing the request and reading the reply: a daemon that stops
    // reading must not hold the caller in the write.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(timeoutSeconds));
    try {
        writeBefore(process_->stdinFd(), request.encodedLine(), deadline, timeoutSeconds);
        auto reply = stdoutReader_->readLine();
        if (reply.wait_until(deadline) != std::future_status::ready)
            throw DaemonProtocolError::timeout(timeoutSeconds);
        return DaemonReply::decode(reply.get().value());
    } catch (const DaemonProtocolError&) {
        throw;
    } catch (...) {
        if (auto status = exitStatus())
            throw DaemonProtocolError::processExited(*status);
        throw;
    }
}

void DaemonSession::teardown(ChildEnding ending) {
    if (ending == ChildEnding::terminate && isRunning()) {
        process_->signal(SIGTERM);
        process_->signal(SIGCONT); // a stopped child takes the signal only once it runs
    }
    if (process_)
        process_->closeStdin();
    if (stdoutReader_)
        stdoutReader_->close();
    stdoutReader_.reset();
    // Reaps a child that has exited; one still running is reaped in the background.
    process_.reset();
}

} // namespace orvanta

#include "OrvantaKit/core/ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace orvanta {
namespace {

struct Pipe {
    int read = -1;
    int write = -1;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    return Pipe{fds[0], fds[1]};
}

void closeFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

ChildProcess::ChildProcess(const Options& options) {
    // Writing to a child that has gone must fail with EPIPE, not end our process.
    std::signal(SIGPIPE, SIG_IGN);

    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto cleanup = [&] {
        posix_spawn_file_actions_destroy(&actions);
        closeFd(in.read), closeFd(in.write), closeFd(out.read), closeFd(out.write);
        closeFd(err.read), closeFd(err.write);
    };
    try {
        if (options.pipeStdin) {
            in = makePipe();
            posix_spawn_file_actions_adddup2(&actions, in.read, STDIN_FILENO);
        }
        if (options.pipeStdout) {
            out = makePipe();
            posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
        }
        if (options.pipeStderr) {
            err = makePipe();
            posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
        }
        // Descriptors opened without close-on-exec by libraries (the sound server's
        // shared memory, an upload's socket) must not live on in the child.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    } catch (...) {
        cleanup();
        throw;
    }

    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string line(*entry);
        std::string name = line.substr(0, line.find('='));
        if (!options.extraEnvironment.count(name))
            environment.push_back(std::move(line));
    }
    for (const auto& [name, value] : options.extraEnvironment)
        environment.push_back(name + "=" + value);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.executable.c_str()));
    for (const auto& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& line : environment)
        envp.push_back(line.data());
    envp.push_back(nullptr);

    int result = ::posix_spawn(&pid_, options.executable.c_str(), &actions, nullptr, argv.data(),
                               envp.data());
    if (result != 0) {
        cleanup();
        pid_ = -1;
        throw std::system_error(result, std::generic_category(), options.executable);
    }
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in.read), closeFd(out.write), closeFd(err.write);
    stdin_ = in.write;
    stdout_ = out.read;
    stderr_ = err.read;
}

ChildProcess::~ChildProcess() {
    closeFd(stdin_);
    closeFd(stdout_);
    closeFd(stderr_);
    if (pid_ > 0 && !status_) {
        if (tryWait())
            return;
        ::kill(pid_, SIGTERM);
        pid_t pid = pid_;
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
}

bool ChildProcess::writeToStdin(const std::string& data) {
    if (stdin_ < 0)
        return false;
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(stdin_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

void ChildProcess::closeStdin() {
    closeFd(stdin_);
}

void ChildProcess::signal(int signalNumber) {
    if (pid_ > 0 && !status_)
        ::kill(pid_, signalNumber);
}

int ChildProcess::wait() {
    if (status_)
        return *status_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            status_ = 0;
            return 0;
        }
    }
    status_ = status;
    return status;
}

std::optional<int> ChildProcess::tryWait() {
    if (status_)
        return status_;
    int status = 0;
    pid_t result = ::waitpid(pid_, &status, WNOHANG);
    if (result == pid_)
        status_ = status;
    return status_;
}

int ChildProcess::exitCode(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

} // namespace orvanta

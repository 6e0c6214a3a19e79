#pragma once

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvanta {

// A child process started with posix_spawn, with pipes for the standard streams the
// caller asks for. Only the child's ends of the pipes are inherited; the parent's ends
// are close-on-exec. The destructor closes the pipes, sends SIGTERM to a child that
// is still running and reaps it on a background thread, so no zombie is left.
class ChildProcess {
  public:
    struct Options {
        std::string executable;                              // path of the program
        std::vector<std::string> arguments;                  // after argv[0], which is `executable`
        std::map<std::string, std::string> extraEnvironment; // added to (or replacing in) ours
        bool pipeStdin = true;
        bool pipeStdout = true;
        bool pipeStderr = false; // false: the child shares our standard error
    };

    // Throws std::system_error with the system's text when the spawn fails.
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    int stdinFd() const { return stdin_; }
    int stdoutFd() const { return stdout_; }
    int stderrFd() const { return stderr_; }

    // Writes all of `data` to the child's standard input; false when the pipe is broken.
    bool writeToStdin(const std::string& data);
    void closeStdin();

    // Sends a signal to the child if it has not been reaped yet.
    void signal(int signalNumber);
    // Blocks until the child exits; returns its wait status.
    int wait();
    // The wait status if the child has exited, without blocking.
    std::optional<int> tryWait();

    // Exit code for a normal exit, 128 + signal for a signalled one.
    static int exitCode(int waitStatus);

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    int stderr_ = -1;
    std::optional<int> status_;
};

} // namespace orvanta

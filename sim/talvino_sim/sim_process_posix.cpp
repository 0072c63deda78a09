/*
 * Runs the talvino-sim executable as a child through posix_spawn, with its standard output on a
 * pipe. The SimProcess constructor polls that pipe up to the first line break and reads the COM
 * number and device node from that ready line; the destructor sends SIGTERM and reaps the child
 * through Wait. Run instead collects stdout and stderr through two pipes until both end or the
 * time runs out, then reaps the child.
 */
#include "sim/talvino_sim/sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "platform/util/fd_posix.h"

// Passed to posix_spawn so the child inherits the caller's whole environment.
extern char** environ;

namespace sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr mode_t kErrFileMode = 0644;  // permissions of the file taking the simulator's stderr

class Pipe {
  public:
    Pipe() {
        std::array<int, 2> fds{-1, -1};
        // O_CLOEXEC keeps these ends out of the child; the dup2 actions in Spawn give it plain
        // copies on its stdout and stderr.
        if (pipe2(fds.data(), O_CLOEXEC) == 0) {
            read_.Reset(fds[0]);
            write_.Reset(fds[1]);
        }
    }

    bool Valid() const { return read_.Valid(); }
    int Read() const { return read_.Get(); }
    int Write() const { return write_.Get(); }
    void CloseWrite() { write_.Reset(); }

  private:
    platform::UniqueFd read_;
    platform::UniqueFd write_;
};

// Starts the simulator with stdout (and stderr, when given) into the pipes' write ends, or stderr
// into the file errPath names.
pid_t Spawn(const std::vector<std::string>& args, Pipe& out, Pipe* err,
            const std::string& errPath = {}) {
    const std::string path = SimProcess::Path();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out.Write(), STDOUT_FILENO);
    if (err != nullptr) {
        posix_spawn_file_actions_adddup2(&actions, err->Write(), STDERR_FILENO);
    } else if (!errPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, kErrFileMode);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must be closed here: while this process still holds a writer, the
    // pipe never reports its end, and reads would wait out the full timeout after the child exits.
    out.CloseWrite();
    if (err != nullptr) {
        err->CloseWrite();
    }
    return pid;
}

int MsLeft(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Clamped to 0 because a negative timeout would make poll wait forever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what the descriptor has to text; false at its end or on an error.
bool Drain(int fd, std::string& text) {
    std::array<char, 512> buffer{};
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
        text.append(buffer.data(), static_cast<size_t>(n));
    }
    // read gives 0 at end of file and -1 on error, and both end the caller's reading of this
    // descriptor.
    return n > 0;
}

}  // namespace

std::string SimProcess::Path() {
    return TALVINO_SIM_PATH;
}

SimProcess::SimProcess(const std::vector<std::string>& args, int readyTimeoutMs,
                       const std::string& errPath) {
    Pipe out;
    if (!out.Valid()) {
        failure_ = "no pipe";
        return;
    }
    pid_ = Spawn(args, out, nullptr, errPath);
    if (pid_ < 0) {
        failure_ = "cannot start " + Path();
        return;
    }
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(readyTimeoutMs);
    std::string text;
    // Stops at the first line break; anything after it in text is ignored.
    while (text.find('\n') == std::string::npos) {
        pollfd pfd{out.Read(), POLLIN, 0};
        const int ready = ::poll(&pfd, 1, MsLeft(deadline));
        // On this failure path and the ones after it, pid_ stays set, so the destructor still
        // stops and reaps the child.
        if (ready == 0) {
            failure_ = "no ready line in time";
            return;
        }
        if (ready < 0 || !Drain(out.Read(), text)) {
            failure_ = "the simulator ended before it was ready";
            return;
        }
    }
    const std::string readyLine = text.substr(0, text.find('\n'));
    std::array<char, 128> node{};
    int com = 0;
    // %127s leaves room for the terminator and stops at a blank, so 'talvino-sim: COM7 on
    // /dev/pts/3 (maker's adapter)' gives 7 and '/dev/pts/3'.
    if (std::sscanf(readyLine.c_str(), "talvino-sim: COM%d on %127s", &com, node.data()) != 2) {
        failure_ = "unexpected ready line: " + readyLine;
        return;
    }
    comNumber_ = com;
    deviceNode_ = node.data();
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        Signal(SIGTERM);
        Wait();
    }
}

void SimProcess::Signal(int signal) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
}

int SimProcess::Wait() {
    int status = -1;
    if (pid_ > 0) {
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // Cleared so that a later Signal or the destructor never targets a reaped pid, which may
        // by then belong to another process.
        pid_ = -1;
    }
    return status;
}

SimProcess::Outcome SimProcess::Run(const std::vector<std::string>& args, int timeoutMs) {
    Outcome outcome;
    Pipe out;
    Pipe err;
    if (!out.Valid() || !err.Valid()) {
        // When a pipe or the spawn fails, Status stays -1 and nothing is captured.
        return outcome;
    }
    const pid_t pid = Spawn(args, out, &err);
    if (pid < 0) {
        return outcome;
    }
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    bool outOpen = true;
    bool errOpen = true;
    while ((outOpen || errOpen) && MsLeft(deadline) > 0) {
        // poll ignores a negative descriptor, so a stream that has ended drops out without the
        // array changing shape.
        std::array<pollfd, 2> fds{
            {{outOpen ? out.Read() : -1, POLLIN, 0}, {errOpen ? err.Read() : -1, POLLIN, 0}}};
        // A timeout or an interrupted poll loops back, where MsLeft decides whether any time
        // remains.
        if (::poll(fds.data(), fds.size(), MsLeft(deadline)) <= 0) {
            continue;
        }
        if (fds[0].revents != 0) {
            outOpen = Drain(out.Read(), outcome.Out);
        }
        if (fds[1].revents != 0) {
            errOpen = Drain(err.Read(), outcome.Err);
        }
    }
    if (outOpen || errOpen) {
        ::kill(pid, SIGKILL);  // it overran its time: the caller sees the kill in the status
    }
    while (::waitpid(pid, &outcome.Status, 0) < 0 && errno == EINTR) {
    }
    return outcome;
}

}  // namespace sim

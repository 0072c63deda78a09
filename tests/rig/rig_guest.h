#pragma once

// What the rig's tests use inside the guest: the host's services over the control channel (the
// simulators on the two lines, the far end's bytes, the adapter pulled out and put back), the
// guest's own view of its serial ports, and talvino-read as a child process.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/util/fd_posix.h"

namespace rig {

// The two lines the host leads to a simulator each.
enum class Line { Uart, Adapter };

// The serial ports of the guest as the kernel names them, and their COM numbers.
inline constexpr const char* kUartNode = "/dev/ttyS1";
inline constexpr int kUartCom = 2;
inline constexpr int kAdapterFirstCom = 101;  // ttyUSB<i> is COM(101 + i)

// Generous bounds for a loaded two-core host running the guest without KVM (ms).
inline constexpr int kKernelNoticesMs = 30000;  // the guest's kernel sees the adapter go or come
inline constexpr int kReadingEndsMs = 60000;    // a reading of a few seconds has ended

// The host, as the tests ask it. Every request waits for the host's answer; a failed request
// fails the test that made it.
class Host {
  public:
    // Starts a talvino-sim with these arguments on the line, replacing the one there.
    static void StartSim(Line line, const std::vector<std::string>& args);
    // The far end of the line sends these bytes.
    static void Send(Line line, const std::vector<uint8_t>& bytes);
    // The simulator's trace since the last look: "PC>80", "<DEV81" ..., in the order they went.
    static std::vector<std::string> Trace(Line line);
    // The adapter pulled out of / put back into its USB port, through QEMU's monitor. Each
    // returns once QEMU has done it, not when the guest's kernel has seen it.
    static void PullAdapter();
    static void PlugAdapter();

  private:
    friend class UnseenPull;
    // Busy: waits for the answer without ever sleeping (see UnseenPull).
    static std::string Ask(const std::string& request, bool busy = false);
};

// The adapter pulled out while the guest's kernel has not yet handled it, as a real pull meets a
// program in the middle of a call to the adapter's driver. For as long as the object lives, the
// calling thread holds the guest's one processor at real-time priority and does not sleep of its
// own accord, so the kernel's USB hub worker, which handles the pull, waits for it; a call that
// sleeps in the driver lets the worker in, as a pull in the middle of it would. Its end lets the
// kernel handle the pull and waits until it has.
class UnseenPull {
  public:
    UnseenPull();
    ~UnseenPull();
    UnseenPull(const UnseenPull&) = delete;
    UnseenPull& operator=(const UnseenPull&) = delete;

  private:
    std::string rtRuntime_;  // the kernel's real-time throttle as it was
};

// The adapter's ttys now (ttyUSB0, ttyUSB1 ...), from sysfs.
std::vector<std::string> AdapterTtys();
// Pulls the adapter and waits until the kernel has let its tty go.
void PullAdapterAndWait();
// Puts the adapter back and waits for its tty; returns its name ("ttyUSB0"), empty on time-out.
std::string PlugAdapterAndWait();
// COM number of a ttyUSB<i> name.
int AdapterCom(const std::string& tty);

// Waits up to ms for the condition, looking every few milliseconds; true once it holds.
bool WaitFor(const std::function<bool()>& condition, int ms);

using Clock = std::chrono::steady_clock;
int64_t MsSince(Clock::time_point start);

// The user the tests run a program as when it must not be root, and the group that may use the
// UART.
inline constexpr uid_t kPlainUser = 1000;
inline constexpr gid_t kSerialGroup = 20;

// talvino-read as a child process, its standard output and error captured.
class Reader {
  public:
    // Starts /bin/talvino-read with the arguments, as root or as kPlainUser.
    explicit Reader(const std::vector<std::string>& args, bool asPlainUser = false);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads standard error until a line containing text arrives, after the line the last wait
    // found; false when the program ended or ms passed first.
    bool WaitForErrLine(const std::string& text, int ms);
    // Waits for the end (killing the program after ms) and gives its exit status, or -1 when it
    // did not exit by itself, or 128 + the signal that ended it.
    int Wait(int ms);
    void Kill(int signal);

    std::string Out;
    std::string Err;

  private:
    bool Pump(int ms);  // takes what the pipes hold, waiting up to ms; false at their end

    pid_t pid_ = -1;
    size_t errLooked_ = 0;  // where the next WaitForErrLine starts in Err
    platform::UniqueFd out_;
    platform::UniqueFd err_;
    std::optional<int> status_;
};

// Runs talvino-read to its end (at most kReadingEndsMs).
struct Outcome {
    int Status = -1;
    std::string Out;
    std::string Err;
};
Outcome RunReader(const std::vector<std::string>& args, bool asPlainUser = false);

}  // namespace rig

namespace rig {

// The device each line's simulator plays: values that tell the two apart and fill every digit.
struct Device {
    uint32_t Serial;
    unsigned Circuit;
    unsigned SoftwareMajor;
    unsigned SoftwareMinor;

    std::vector<std::string> SimArgs() const;
    // The serial number as the window shows it, ten digits.
    std::string SerialText() const;
    std::string SoftwareText() const;  // "MAJOR.MINOR"
};
inline constexpr Device kUartDevice{3141592, 7, 4, 21};
inline constexpr Device kAdapterDevice{2718281, 9, 3, 5};

// The bytes of one complete reading of the device as its simulator traces them ("PC>80",
// "<DEV81" ...): connection, type code "W38", the four serial number bytes, the circuit version,
// the two software version bytes, the speed set back to 9600 and the end of the connection.
std::vector<std::string> CompleteReadingBytes(const Device& device);

}  // namespace rig

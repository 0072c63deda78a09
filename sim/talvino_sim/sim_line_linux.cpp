#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/serial/tty_rates_posix.h"
#include "sim/talvino_sim/sim_line_posix.h"

namespace sim {

namespace {

using platform::UniqueFd;

// The line's rate until the device is asked for another: its power-on rate,
// TalvinoDevice::kInitialLineRate.
constexpr speed_t kPowerOnSpeed = B9600;

// Raw 8E1 at the given standard rate, or raw 8N1 on a line that refuses parity: a
// pseudo-terminal carries none, and some kernels refuse to be asked for it again once they have
// dropped it. False when the rate has no constant of its own or the tty refuses the rest.
bool MakeRaw(int fd, speed_t speed) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | PARENB | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetspeed(&tio, speed) != 0) {
        return false;
    }
    if (tcsetattr(fd, TCSANOW, &tio) == 0) {
        return true;
    }
    if (errno != EINVAL) {
        return false;
    }
    tio.c_cflag &= ~PARENB;
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

}  // namespace

std::string ErrnoText(const char* call) {
    return std::string(call) + ": " + std::strerror(errno);
}

std::optional<Line> OpenPty(std::string& error) {
    Line line;
    line.IsPty = true;
    line.Fd = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line.Fd.Valid()) {
        error = ErrnoText("posix_openpt");
        return std::nullopt;
    }
    if (grantpt(line.Fd.Get()) != 0 || unlockpt(line.Fd.Get()) != 0) {
        error = ErrnoText("grantpt/unlockpt");
        return std::nullopt;
    }
    std::array<char, 128> name{};
    if (ptsname_r(line.Fd.Get(), name.data(), name.size()) != 0) {
        error = ErrnoText("ptsname_r");
        return std::nullopt;
    }
    line.DeviceNode = name.data();
    // The client's exclusive open is an advisory lock on its own open file, so this descriptor
    // of ours does not get in its way.
    line.Slave = UniqueFd(::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!line.Slave.Valid()) {
        error = ErrnoText("open pseudo-terminal slave");
        return std::nullopt;
    }
    // Until a client sets its own modes, the slave must neither echo what we send nor hold it
    // back for a line end.
    if (!MakeRaw(line.Slave.Get(), kPowerOnSpeed)) {
        error = ErrnoText("tcsetattr");
        return std::nullopt;
    }
    if (fcntl(line.Fd.Get(), F_SETFL, O_NONBLOCK) != 0) {
        error = ErrnoText("fcntl");
        return std::nullopt;
    }
    return line;
}

std::optional<Line> OpenDevice(const std::string& path, std::string& error) {
    Line line;
    line.DeviceNode = path;
    line.Fd = UniqueFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line.Fd.Valid()) {
        error = ErrnoText(("open " + path).c_str());
        return std::nullopt;
    }
    if (!MakeRaw(line.Fd.Get(), kPowerOnSpeed)) {
        error = ErrnoText(("tcsetattr " + path).c_str());
        return std::nullopt;
    }
    return line;
}

bool SetLineRate(Line& line, uint32_t bitsPerSecond) {
    if (line.IsPty) {
        return true;
    }
    tcdrain(line.Fd.Get());
    const std::optional<speed_t> speed = platform::TtyRateConstant(bitsPerSecond);
    return speed && MakeRaw(line.Fd.Get(), *speed);
}

bool ClientHasTakenAll(Line& line) {
    if (!line.IsPty) {
        tcdrain(line.Fd.Get());
        return true;
    }
    int unread = 0;
    return ioctl(line.Slave.Get(), TIOCINQ, &unread) != 0 || unread == 0;
}

}  // namespace sim

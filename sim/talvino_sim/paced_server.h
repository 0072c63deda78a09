#pragma once

#include <functional>

#include "sim/talvino_sim/sim_line_posix.h"
#include "sim/talvino_sim/sim_options.h"

namespace sim {

// The program's name, which starts every line it prints.
inline constexpr const char* kProgram = "talvino-sim";

// Serves the device model on the line, paced at its rate unless the options say otherwise, until
// a stop signal's number arrives on signalFd, the device hangs up, or the line fails; SIGUSR1
// and SIGUSR2 arriving there switch the device off and on. The --noise junk is
// written first, then announce() is called (the ready line), so that the junk is there before
// any client can open the port. False when the line failed (the reason is on stderr).
bool ServeDevice(const SimOptions& options, Line& line, int signalFd,
                 const std::function<void()>& announce);

}  // namespace sim

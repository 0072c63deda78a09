/*
 * Turns talvino-read's arguments into a ReadOptions. A table pairs each option with a flag it
 * sets, or with a handler that checks and stores its value. ParseCommandLine runs the arguments
 * through the table, and checks after it reject combinations of jobs. Each value handler returns
 * an empty string when it accepts its value and a message otherwise, and ParseReadOptions hands
 * the message ParseCommandLine returns back through error. The file also holds the --help text.
 */
#include "app/read/read_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "platform/cmdline/command_line.h"
#include "platform/portname/port_name.h"

namespace read_tool {
namespace {

constexpr double kMaxTimeoutSeconds = 86400.0;  // one day: longer is a typing error, s

// Only digits and dots pass this filter, so signs, exponents, spaces, "inf" and "nan" never reach
// strtod, which would take them; "1e3" and "-5" are refused here.
std::optional<uint32_t> ParseTimeoutMs(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    // errno is reset because strtod only sets it on a range error and never clears it, so a stale
    // value would refuse a good number.
    errno = 0;
    const double seconds = std::strtod(text.c_str(), &end);
    // end must reach the end of the text: "1.2.3" passes the filter, but strtod stops at the
    // second dot, so it is refused; "." alone leaves end at the start. Zero and anything above a
    // day are refused too.
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(seconds) ||
        seconds <= 0.0 || seconds > kMaxTimeoutSeconds) {
        return std::nullopt;
    }
    // Rounded up so that any accepted time gives at least 1 ms: "0.0001" is 0.1 ms and becomes 1,
    // and "2.5" becomes 2500. The largest result, 86400000, fits in uint32_t.
    return static_cast<uint32_t>(std::ceil(seconds * kMsPerSecond));
}

}  // namespace

std::optional<ReadOptions> ParseReadOptions(const std::vector<std::string>& args, bool portPaths,
                                            std::string& error) {
    using platform::FlagOption;
    ReadOptions options;
    // The handlers capture options by reference, so each accepted value lands in the ReadOptions
    // returned below.
    const std::vector<platform::CommandOption> table{
        FlagOption({"--help", "-h"}, options.Help),
        FlagOption({"--version"}, options.Version),
        FlagOption({"--json"}, options.Json),
        FlagOption({"--list-ports"}, options.ListPorts),
        FlagOption({"--diagnose"}, options.Diagnose),
        FlagOption({"--trace"}, options.Trace),
        FlagOption({"--watch"}, options.Watch),
        {{"--csv"},
         true,
         [&](const std::string& value) {
             if (value.empty()) {
                 return std::string("--csv takes a file name");
             }
             options.CsvPath = value;
             return std::string();
         }},
        {{"--lang"},
         true,
         [&](const std::string& value) {
             if (value == "fr") {
                 options.Language = kFrench;
             } else if (value == "en") {
                 options.Language = kEnglish;
             } else {
                 return "--lang takes fr or en, not '" + value + "'";
             }
             return std::string();
         }},
        {{"--port"},
         true,
         [&](const std::string& value) {
             // A later --port replaces an earlier one whole: the number and the path are both
             // cleared first, so at most one of them is ever set.
             options.PortNumber.reset();
             options.PortPath.clear();
             // A value starting with '/' is a device path only where portPaths is true; elsewhere
             // it goes to ParseTypedComNumber like any other value.
             if (portPaths && !value.empty() && value.front() == '/') {
                 // A path holding a newline is refused, so PortPath never spans more than one
                 // line.
                 if (value.find('\n') != std::string::npos) {
                     return std::string("--port: a device path is one line");
                 }
                 options.PortPath = value;
             } else if (const auto number = platform::ParseTypedComNumber(value)) {
                 options.PortNumber = number;
             } else {
                 return std::string("--port takes a COM number (1 or more)") +
                        (portPaths ? " or a device path such as /dev/ttyUSB0" : "") + ", not '" +
                        value + "'";
             }
             return std::string();
         }},
        {{"--timeout"},
         true,
         [&](const std::string& value) {
             const auto ms = ParseTimeoutMs(value);
             if (!ms) {
                 return "--timeout takes seconds above 0 and up to 86400, not '" + value + "'";
             }
             options.TimeoutMs = *ms;
             return std::string();
         }},
    };
    error = platform::ParseCommandLine(args, table);
    if (!error.empty()) {
        return std::nullopt;
    }
    // The bools add as integers, so any two of the three jobs sum to 2 and are refused. --help,
    // --version, --json and --trace are not counted and may go with any job.
    if (options.Diagnose + options.ListPorts + options.Watch > 1) {
        error = "--diagnose, --list-ports and --watch are different jobs: give one";
        return std::nullopt;
    }
    // Checked after the jobs rule, so "--csv F --diagnose --watch" gets the jobs message, not this
    // one.
    if (!options.CsvPath.empty() && !options.Watch) {
        error = "--csv records the readings of --watch: give both";
        return std::nullopt;
    }
    return options;
}

// The default of 10 seconds given here is kDefaultTimeoutMs (10000 ms), and the 86400 in the
// --timeout message is kMaxTimeoutSeconds.
const char* TalvinoReadUsage() {
    return "usage: talvino-read [options]\n"
           "Reads a Talvino device once: type, serial number, circuit and software version.\n"
           "Without --port it reads on the maker's adapter; no other port is used unless it\n"
           "is named: the ports found are listed, nothing is sent to any of them, and the\n"
           "exit status is 3. The lines are those of the program's window, in the language\n"
           "of its settings file (French when there is none).\n"
           "The text is UTF-8; a Windows console shows it through its wide-character\n"
           "interface, whatever its code page, and output redirected to a file or a pipe\n"
           "is UTF-8.\n"
           "\n"
           "  --port N           read on COMn (see --list-ports)\n"
           "  --port /dev/PATH   read on this serial device (not on Windows)\n"
           "  --lang fr|en       language of the lines\n"
           "  --timeout SECONDS  no new connection attempt starts after SECONDS (default\n"
           "                     10); an attempt on a silent device takes 2.1 s. With\n"
           "                     --watch: the watch ends once SECONDS pass without a new\n"
           "                     device to read (default: it waits for ever)\n"
           "  --json             print one JSON object instead of the lines (with --watch,\n"
           "                     one a line, each as its reading ends)\n"
           "  --watch            read device after device on the port until Ctrl-C: each\n"
           "                     device that answers is read once, and the next reading\n"
           "                     waits until it stops answering, switched off or\n"
           "                     unplugged for 3 s or more (a connection request about\n"
           "                     every 1.5 s tells, each accepted one ended at once).\n"
           "                     A failed reading is reported and the watch goes on.\n"
           "                     Ctrl-C ends it with a summary on standard error: exit 0\n"
           "                     when a device was read, else the last attempt's status\n"
           "  --csv FILE         with --watch: append one row per reading to FILE (time,\n"
           "                     port, typeCode, serialNumber, circuitVersion,\n"
           "                     softwareVersion, outcome), each written to the disk at\n"
           "                     once; a new or empty FILE gets a header row first\n"
           "  --list-ports       list the serial ports (as JSON with --json) and exit\n"
           "  --diagnose         say why no device is reached: a checklist of adapters,\n"
           "                     ports, access, programs holding the port, and one\n"
           "                     connection attempt (as JSON with --json); changes nothing\n"
           "  --trace            every byte on the line to standard error, time-stamped:\n"
           "                     PC> from this program, <DEV from the device\n"
           "  --help             this text\n"
           "  --version          the program's version\n"
           "\n"
           "Exit status:\n"
           "  0  the device was read (--diagnose: every check passed)\n"
           "  1  unexpected internal failure\n"
           "  2  the command line was not understood, or the --csv file cannot be opened\n"
           "  3  no serial port, the port named is not there, or no maker's adapter and\n"
           "     no port named\n"
           "  4  no device answered within the time-out, or it refused the connection\n"
           "  5  the device is not a Talvino (wrong type code)\n"
           "  6  transfer error: the device stopped answering during the reading, or\n"
           "     answered malformed characters\n"
           "  7  the port cannot be opened (busy, no permission, or not a serial port)\n";
}

}  // namespace read_tool

/*
 * Turns the simulator's argument list into SimOptions and checks it. ParseSimOptions builds a
 * table of CommandOption entries whose handlers each check one value and write it straight into a
 * local SimOptions, hands that table to platform::ParseCommandLine, then checks combinations that
 * no single option can see. ParseNextDevice sends the words of a --next-device file through the
 * same parser, then refuses anything outside the device and fault fields that differs from a
 * default-built SimOptions. Every number goes through ParseNumber, and its error message carries
 * the accepted range from Range.
 */
#include "sim/talvino_sim/sim_options.h"

#include <charconv>
#include <limits>
#include <sstream>
#include <string_view>

#include "platform/cmdline/command_line.h"

namespace sim {
namespace {

// Bounds --com: ParseNumber accepts 1 to this value, so both 0 and 256 are refused.
constexpr int kHighestComNumber = 255;  // the largest COMn the system names
constexpr size_t kTypeCodeLength = 3;   // characters of a type code

// A whole decimal number within [low, high]; nothing else, no sign, no blanks.
template <typename T>
std::optional<T> ParseNumber(std::string_view text, T low, T high) {
    // Parsed as uint64_t whatever T is, so the range check works the same for uint8_t and
    // uint32_t; 300 for a uint8_t is refused rather than wrapped to 44.
    uint64_t value = 0;
    // An empty text and a leading sign are refused before parsing, so '+5' and '-0' fail even
    // though their digits are in range.
    if (text.empty() || text.front() == '+' || text.front() == '-') {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Fails on no digits, on a number beyond uint64_t (result_out_of_range), on trailing
    // characters ('12a' stops at 'a', so end falls short) or on a value outside [low, high].
    // Leading zeros pass: '007' gives 7.
    if (ec != std::errc() || end != text.data() + text.size() || value < uint64_t(low) ||
        value > uint64_t(high)) {
        return std::nullopt;
    }
    return static_cast<T>(value);
}

// Appended to error messages: Range(1, 255) gives ' (a whole number from 1 to 255)'.
std::string Range(uint64_t low, uint64_t high) {
    return " (a whole number from " + std::to_string(low) + " to " + std::to_string(high) + ")";
}

}  // namespace

const char* SimUsage() {
    return "usage: talvino-sim [options]\n"
           "Serves a simulated Talvino device on a pseudo-terminal registered in the user port\n"
           "map (or on a serial device), and prints one line when it is ready:\n"
           "  talvino-sim: COM7 on /dev/pts/3 (maker's adapter)\n"
           "It runs until SIGINT, SIGTERM or SIGHUP, then removes its port map entry.\n"
           "SIGUSR1 switches the device off: it hears and says nothing, and forgets the\n"
           "connection. SIGUSR2 switches it on again, as the device --next-device describes\n"
           "(or as it was).\n"
           "\n"
           "Port:\n"
           "  --device PATH        serve on this serial device instead of a pseudo-terminal\n"
           "                       (not registered in the port map)\n"
           "  --com N              register as COMn, 1 to 255, refused when in use\n"
           "                       (default: the first number not in use, from 1)\n"
           "  --maker-adapter      register with the driver \"Silabser\" (the maker's adapter)\n"
           "Device:\n"
           "  --type CODE          type code, exactly 3 characters (default W38)\n"
           "  --serial N           serial number, 0 to 4294967295 (default 12345678)\n"
           "  --circuit N          circuit version, 0 to 255 (default 3)\n"
           "  --software MAJ.MIN   software version, each 0 to 255 (default 1.2)\n"
           "Faults:\n"
           "  --silent             never answer\n"
           "  --refuse             refuse the connection request\n"
           "  --stop-after N       go silent after sending N bytes\n"
           "  --refuse-speed       refuse every speed change\n"
           "  --lowercase          send hexadecimal answers in lower case\n"
           "  --hangup-after N     close the line after sending N bytes, then exit\n"
           "  --noise N            leave N junk bytes waiting for the PC at start\n"
           "  --late-byte N        send the device's byte N (counted from 0) late ...\n"
           "  --late-ms MS         ... by MS milliseconds (default 1000)\n"
           "Switching devices:\n"
           "  --next-device FILE   at each switch-on (SIGUSR2), become the device FILE\n"
           "                       describes: device and fault options as above, such as\n"
           "                       \"--serial 43\" (read at that moment; without this\n"
           "                       option: the device as it was)\n"
           "Timing and output:\n"
           "  --no-pacing          deliver bytes at once instead of at the line rate\n"
           "                       (default: 11 bits a byte at 9600 bit/s, or the rate a\n"
           "                       speed change set)\n"
           "  --trace              every byte to stderr: <seconds.micros> PC>|<DEV <hex>\n"
           "  --help               this text\n"
           "Exit status: 0 after a signal or a hang-up, 1 when the port cannot be served,\n"
           "2 for bad options.\n";
}

std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args,
                                          std::string& error) {
    using platform::CommandOption;
    using platform::FlagOption;
    // Starts from the defaults declared in SimOptions; an option that is absent from args keeps
    // its default.
    SimOptions options;
    constexpr uint64_t kMaxCount = std::numeric_limits<uint32_t>::max();
    // --no-pacing has its own bool because the flag says the opposite of the field; it becomes
    // options.Pacing only after the parse has succeeded.
    bool noPacing = false;
    // An option taking a whole number of bytes or milliseconds.
    auto count = [](const char* name, auto store) {
        // Accepts 0 to 4294967295 and hands the value to store. The handler returns an empty
        // string when it takes the value and the error message otherwise.
        return CommandOption{{name}, true, [name, store](const std::string& value) {
                                 const auto n = ParseNumber<uint64_t>(value, 0, kMaxCount);
                                 if (!n) {
                                     return "bad number for " + std::string(name) + ": '" + value +
                                            "'" + Range(0, kMaxCount);
                                 }
                                 store(static_cast<size_t>(*n));
                                 return std::string();
                             }};
    };
    // Every handler captures options by reference, so whatever ParseCommandLine runs below writes
    // directly into the SimOptions being built.
    const std::vector<CommandOption> table{
        FlagOption({"--help", "-h"}, options.Help),
        FlagOption({"--maker-adapter"}, options.MakerAdapter),
        FlagOption({"--silent"}, options.Faults.Silent),
        FlagOption({"--refuse"}, options.Faults.RefuseConnection),
        FlagOption({"--refuse-speed"}, options.Faults.RefuseSpeedChange),
        FlagOption({"--lowercase"}, options.Faults.LowerCaseHex),
        FlagOption({"--trace"}, options.Trace),
        FlagOption({"--no-pacing"}, noPacing),
        count("--stop-after", [&](size_t n) { options.Faults.StopAnsweringAfter = n; }),
        count("--hangup-after", [&](size_t n) { options.Faults.HangUpAfter = n; }),
        count("--late-byte", [&](size_t n) { options.LateByte = n; }),
        count("--late-ms", [&](size_t n) { options.LateMs = n; }),
        count("--noise", [&](size_t n) { options.Noise = n; }),
        {{"--device"},
         true,
         [&](const std::string& value) {
             // Refuses an empty path or one holding a line break; any other text is kept as given,
             // with no check that the file exists.
             if (value.empty() || value.find('\n') != std::string::npos) {
                 return "bad device path for --device: '" + value + "'";
             }
             options.DevicePath = value;
             return std::string();
         }},
        {{"--next-device"},
         true,
         [&](const std::string& value) {
             // Only emptiness is checked; the file is neither opened nor read here.
             if (value.empty()) {
                 return std::string("--next-device takes a file name");
             }
             options.NextDevicePath = value;
             return std::string();
         }},
        {{"--com"},
         true,
         [&](const std::string& value) {
             // Assigned straight into options: on a bad value it becomes nullopt, and the whole
             // parse then fails.
             options.ComNumber = ParseNumber<int>(value, 1, kHighestComNumber);
             if (!options.ComNumber) {
                 return "bad number for --com: '" + value + "'" + Range(1, kHighestComNumber);
             }
             return std::string();
         }},
        {{"--type"},
         true,
         [&](const std::string& value) {
             // Only the length is checked, so any three characters pass.
             if (value.size() != kTypeCodeLength) {
                 return "bad type code for --type: '" + value + "' (exactly 3 characters)";
             }
             options.Config.TypeCode = value;
             return std::string();
         }},
        {{"--serial"},
         true,
         [&](const std::string& value) {
             // The accepted range is 0 to 4294967295, so '4294967296' is refused; the message
             // reuses kMaxCount, which holds that same maximum.
             const auto n = ParseNumber<uint32_t>(value, 0, std::numeric_limits<uint32_t>::max());
             if (!n) {
                 return "bad number for --serial: '" + value + "'" + Range(0, kMaxCount);
             }
             options.Config.SetSerialNumber(*n);
             return std::string();
         }},
        {{"--circuit"},
         true,
         [&](const std::string& value) {
             const auto n = ParseNumber<uint8_t>(value, 0, 255);
             if (!n) {
                 return "bad number for --circuit: '" + value + "'" + Range(0, 255);
             }
             options.Config.CircuitVersion = *n;
             return std::string();
         }},
        {{"--software"},
         true,
         [&](const std::string& value) {
             // Splits at the first dot: '1.2' gives 1 and 2. '1.2.3' fails because '2.3' has a
             // trailing part, '1' has no dot and leaves both empty, and '.5' fails on its empty
             // major.
             const size_t dot = value.find('.');
             std::optional<uint8_t> major;
             std::optional<uint8_t> minor;
             if (dot != std::string::npos) {
                 major = ParseNumber<uint8_t>(std::string_view(value).substr(0, dot), 0, 255);
                 minor = ParseNumber<uint8_t>(std::string_view(value).substr(dot + 1), 0, 255);
             }
             if (!major || !minor) {
                 return "bad version for --software: '" + value +
                        "' (MAJOR.MINOR, each a whole number from 0 to 255)";
             }
             options.Config.SetSoftwareVersion(*major, *minor);
             return std::string();
         }},
    };
    // An empty result means every argument was accepted. Otherwise the message is kept, and the
    // partly filled options are dropped.
    error = platform::ParseCommandLine(args, table);
    if (!error.empty()) {
        return std::nullopt;
    }
    options.Pacing = !noPacing;
    // Checked after the parse so the order of options does not matter: '--com 3 --device
    // /dev/ttyS0' fails the same as the reverse order.
    if (!options.DevicePath.empty() && (options.ComNumber || options.MakerAdapter)) {
        error = "--com and --maker-adapter apply to the pseudo-terminal only, not to --device";
        return std::nullopt;
    }
    return options;
}

std::optional<SimOptions> ParseNextDevice(const std::string& text, std::string& error) {
    std::vector<std::string> words;
    std::istringstream in(text);
    // Splits at any whitespace with no quoting, so no value can contain a blank. An empty file
    // gives no words and so a device with every default.
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    std::optional<SimOptions> device = ParseSimOptions(words, error);
    if (!device) {
        return std::nullopt;
    }
    // Only what a device is: the port, the line and the simulator's own output stay as they are.
    const SimOptions plain;
    // Each field outside identity and faults is compared with a default-built SimOptions, so an
    // option given at its default passes: '--late-ms 1000' is accepted and '--late-ms 999'
    // refused. LateByte and ComNumber fail whenever they are set.
    if (!device->DevicePath.empty() || device->MakerAdapter || device->ComNumber ||
        device->Pacing != plain.Pacing || device->Trace || device->Noise != plain.Noise ||
        device->LateByte || device->LateMs != plain.LateMs || !device->NextDevicePath.empty() ||
        device->Help) {
        error = "a next device takes only the device and fault options";
        return std::nullopt;
    }
    return device;
}

}  // namespace sim

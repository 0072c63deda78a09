#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reading/language.h"

// talvino-read's command line.
namespace read_tool {

inline constexpr uint32_t kDefaultTimeoutMs = 10000;  // how long a script waits for a device, ms
inline constexpr uint32_t kMsPerSecond = 1000;        // ms in a second

struct ReadOptions {
    bool Help = false;
    bool Version = false;
    bool Json = false;
    bool ListPorts = false;
    bool Diagnose = false;
    bool Trace = false;
    bool Watch = false;   // device after device, until stopped
    std::string CsvPath;  // --csv FILE: one row per reading of the watch appended there
    std::optional<LanguageIndex> Language;
    std::optional<int32_t> PortNumber;  // --port N
    std::string PortPath;               // --port /dev/PATH
    // --timeout, ms; a reading waits kDefaultTimeoutMs without it, --watch for ever.
    std::optional<uint32_t> TimeoutMs;
};

// Parses the arguments after the program name; nothing, with the reason in error, when they
// are not understood. portPaths: whether this system names ports by device path too.
std::optional<ReadOptions> ParseReadOptions(const std::vector<std::string>& args, bool portPaths,
                                            std::string& error);

// The --help text.
const char* TalvinoReadUsage();

}  // namespace read_tool

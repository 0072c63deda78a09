/*
 * Builds a port's name "COMn" and its path form from a number, and reads numbers back from names,
 * paths, typed text and leading digits. Every reader goes through ParseDecimal capped at
 * INT32_MAX. The strict readers (ParseComName, ComNumberFromPath) refuse leading zeros, while the
 * typed and leading-digit readers accept them. PortNumberOf then drops 0, so only the readers
 * built on it return nothing for port 0.
 */
#include "platform/portname/port_name.h"

#include <limits>

#include "platform/strings/strings.h"

namespace platform {

namespace {

constexpr std::string_view kComPathPrefix = "\\\\.\\";  // what the path puts before the name

// The cap handed to ParseDecimal, so any number it accepts fits the int32_t casts below.
constexpr int64_t kLargest = std::numeric_limits<int32_t>::max();

// A port's number written in digits alone, from 1 to INT32_MAX.
std::optional<int32_t> PortNumberOf(std::string_view digits, bool leadingZeros) {
    const std::optional<int64_t> number = ParseDecimal(digits, kLargest, leadingZeros);
    // 0 gets past ParseDecimal but names no port, so typed "0" or "00" gives nothing.
    if (!number || *number < 1) {
        return std::nullopt;
    }
    return static_cast<int32_t>(*number);
}

}  // namespace

std::string ComName(int32_t number) {
    return std::string(kComPrefix) + std::to_string(number);
}

std::string ComPath(int32_t number) {
    return std::string(kComPathPrefix) + ComName(number);
}

std::optional<int32_t> ParseComName(std::string_view name) {
    if (!name.starts_with(kComPrefix)) {
        return std::nullopt;
    }
    return PortNumberOf(name.substr(kComPrefix.size()), false);
}

int32_t ComNumberFromPath(std::string_view path) {
    if (!path.starts_with(kComPathPrefix)) {
        return 0;
    }
    return ParseComName(path.substr(kComPathPrefix.size())).value_or(0);
}

std::optional<int32_t> ParseTypedComNumber(std::string_view text) {
    // "COM" alone is no prefix but a text without digits.
    if (text.size() > kComPrefix.size() &&
        UpperCase(text.substr(0, kComPrefix.size())) == kComPrefix) {
        // Example: "com07" upper-cases its first three bytes to "COM", leaving "07", which the
        // allowed leading zero turns into 7.
        text.remove_prefix(kComPrefix.size());
    }
    return PortNumberOf(text, true);
}

int32_t LeadingComNumber(std::string_view text) {
    // All-digit text makes find_first_not_of return npos, so substr keeps the whole text. "12ab"
    // gives 12; "ab" leaves an empty view, which yields 0.
    const std::string_view digits = text.substr(0, text.find_first_not_of("0123456789"));
    return static_cast<int32_t>(ParseDecimal(digits, kLargest, true).value_or(0));
}

}  // namespace platform

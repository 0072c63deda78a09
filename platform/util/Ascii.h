#pragma once

#include <string>
#include <string_view>

// ASCII helpers for texts held as bytes (UTF-8 or the system's single-byte texts): only the
// ASCII letters and blanks are looked at, every other byte passes through unchanged.
namespace platform {

// c upper-cased when it is one of a-z; any other byte unchanged.
constexpr char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with a-z upper-cased.
std::string UpperAscii(std::string_view text);

// Value of a hexadecimal digit of either case, or -1 for any other byte.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The blank and every control byte (0x00 to 0x20): what the framework's Trim removes.
constexpr bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// The blank, tab, carriage return and line feed: what pads a value in a line-based file.
constexpr bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text without the leading and trailing bytes for which isTrimmed is true.
std::string_view TrimAscii(std::string_view text, bool (*isTrimmed)(char) = IsBlankOrControl);

}  // namespace platform

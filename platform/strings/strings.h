#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Every text helper in one place: the framework's string functions as the system uses them, and
// the byte-level helpers under them. Texts are std::string holding the system's texts byte for
// byte. Our sources and texts are UTF-8, where the system's were single-byte code page 1252: "é"
// is two bytes here. Only ASCII letters, digits and blanks are looked at; every other byte passes
// through unchanged, so UTF-8 text passes through these functions whole.
namespace platform {

// c upper-cased when it is one of a-z; any other byte unchanged.
constexpr char UpperCase(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The text with ASCII a-z upper-cased; every other byte unchanged.
std::string UpperCase(std::string_view text);

// Removes every leading and trailing byte of value 0x20 or less (blanks and control bytes).
std::string Trim(std::string_view text);

// A value of a line-based file (a sysfs attribute, a port map entry) without the blanks, tabs,
// carriage returns and line feeds around it; other control bytes stay, so that they can be
// refused.
std::string_view TrimLineSpace(std::string_view text);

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

// A decimal number written in digits alone, without sign, up to limit: nothing for an empty
// text, any other byte or a larger number. A leading zero ("07") is refused unless leadingZeros
// says otherwise; "0" itself is a number.
std::optional<int64_t> ParseDecimal(std::string_view text, int64_t limit,
                                    bool leadingZeros = false);

// The whole text as a signed 32-bit integer, or defaultValue when it is not one. Accepted: an
// optional "+" or "-" followed by decimal digits, or a hexadecimal number introduced by "$",
// "x", "X", "0x" or "0X" with no sign before it. Empty text, any other byte (blanks included:
// the caller trims), a prefix or sign with no digit after it, or a value outside the signed
// 32-bit range give defaultValue.
int32_t StrToIntDef(const std::string& text, int32_t defaultValue);

// 1-based position of the first occurrence of sub in text, compared byte for byte; 0 when sub
// does not occur or is empty.
int Pos(const std::string& sub, const std::string& text);

// count bytes of text from the 1-based position index. An index below 1 counts as 1; a count
// below 1 or an index past the end gives empty text; a count running past the end stops there.
std::string Copy(const std::string& text, int index, int count);

// printf-style formatting into a string of exactly the formatted length (no truncation).
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace platform

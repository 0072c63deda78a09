#include "platform/strings/strings.h"

#include <cstdarg>
#include <cstdio>
#include <limits>

namespace platform {

namespace {

// The text without the leading and trailing bytes for which isTrimmed is true.
std::string_view TrimBytes(std::string_view text, bool (*isTrimmed)(char)) {
    while (!text.empty() && isTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The blank and every control byte (0x00 to 0x20): what the framework's Trim removes.
bool IsBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// The blank, tab, carriage return and line feed: what pads a value in a line-based file.
bool IsLineSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Length of the hexadecimal prefix at the start of text, 0 when there is none.
size_t HexPrefixLength(const std::string& text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        return 2;
    }
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        return 1;
    }
    return 0;
}

}  // namespace

std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = UpperCase(c);
    }
    return upper;
}

std::string Trim(std::string_view text) {
    return std::string(TrimBytes(text, IsBlankOrControl));
}

std::string_view TrimLineSpace(std::string_view text) {
    return TrimBytes(text, IsLineSpace);
}

namespace {

// The value of a run of digits in base 10 or 16; nothing for any other character or past
// limit. The value is checked after every digit, so any number of digits is safe.
std::optional<int64_t> ParseDigits(std::string_view digits, int base, int64_t limit) {
    int64_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0 || digit >= base) {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

std::optional<int64_t> ParseDecimal(std::string_view text, int64_t limit, bool leadingZeros) {
    if (text.empty() || (!leadingZeros && text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    return ParseDigits(text, 10, limit);
}

int32_t StrToIntDef(const std::string& text, int32_t defaultValue) {
    // The negative side may reach one more than the positive side.
    constexpr int64_t kMaxPositive = std::numeric_limits<int32_t>::max();
    constexpr int64_t kMaxNegative = kMaxPositive + 1;

    size_t at = HexPrefixLength(text);
    const bool hex = at > 0;
    bool negative = false;
    if (!hex && !text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        at = 1;
    }
    if (at == text.size()) {
        return defaultValue;
    }
    const std::optional<int64_t> magnitude = ParseDigits(
        std::string_view(text).substr(at), hex ? 16 : 10, negative ? kMaxNegative : kMaxPositive);
    if (!magnitude) {
        return defaultValue;
    }
    return static_cast<int32_t>(negative ? -*magnitude : *magnitude);
}

int Pos(const std::string& sub, const std::string& text) {
    if (sub.empty()) {
        return 0;
    }
    const size_t found = text.find(sub);
    return found == std::string::npos ? 0 : static_cast<int>(found) + 1;
}

std::string Copy(const std::string& text, int index, int count) {
    if (index < 1) {
        index = 1;
    }
    const size_t start = static_cast<size_t>(index) - 1;
    if (count < 1 || start >= text.size()) {
        return {};
    }
    return text.substr(start, static_cast<size_t>(count));
}

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list sizing;
    va_copy(sizing, args);
    const int length = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    std::string text;
    if (length > 0) {
        // vsnprintf writes a terminating zero after the text: std::string keeps room for it.
        text.resize(static_cast<size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

}  // namespace platform

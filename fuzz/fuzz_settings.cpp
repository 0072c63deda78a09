// The settings-file reader against a model of its rules written apart from it: the record
// "Langue=<value>;" found in the first 200 bytes up to the first zero byte, blanks (bytes up to
// 0x20) trimmed, the value strictly between "=" and ";", read as a signed 32-bit decimal or a
// hexadecimal number after "$", "x", "X", "0x" or "0X", and 0 for anything else.

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "reading/settings_file.h"

namespace {

constexpr size_t kReadBytes = 200;              // the reader looks at no more of the file
constexpr int64_t kLargest = 2147483647;        // largest signed 32-bit value
constexpr unsigned char kLastBlankByte = 0x20;  // this and every byte below is a blank

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= kLastBlankByte) {
        text.remove_prefix(1);
    }
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= kLastBlankByte) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<int64_t> Digits(std::string_view digits, int64_t base, int64_t limit) {
    if (digits.empty()) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (const char c : digits) {
        int64_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > limit) {
            return std::nullopt;
        }
    }
    return value;
}

int32_t Number(std::string_view text) {
    for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
        if (text.substr(0, prefix.size()) == prefix) {
            return static_cast<int32_t>(
                Digits(text.substr(prefix.size()), 16, kLargest).value_or(0));
        }
    }
    if (!text.empty() && text.front() == '-') {
        return static_cast<int32_t>(-Digits(text.substr(1), 10, kLargest + 1).value_or(0));
    }
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    return static_cast<int32_t>(Digits(text, 10, kLargest).value_or(0));
}

int32_t ModelLanguage(std::string_view file) {
    std::string_view text = file.substr(0, kReadBytes);
    text = text.substr(0, text.find('\0'));
    if (const size_t key = text.find("Langue"); key != std::string_view::npos) {
        text.remove_prefix(key);
    }
    text = Trimmed(text);
    const size_t separator = text.find('=');
    const size_t terminator = text.find(';');
    if (terminator == std::string_view::npos) {
        return 0;
    }
    const size_t from = separator == std::string_view::npos ? 0 : separator + 1;
    if (separator != std::string_view::npos && terminator < from) {
        return 0;
    }
    return Number(Trimmed(text.substr(from, terminator - from)));
}

// The file the input is written to, removed when the process ends.
struct ScratchFile {
    std::string Path =
        std::string(ScratchDirectory()) + "/fuzz-settings-" + std::to_string(::getpid()) + ".CFG";
    ~ScratchFile() { ::unlink(Path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ScratchFile scratch;
    const std::string& path = scratch.Path;
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), static_cast<std::streamsize>(file.size()));
    }
    FUZZ_CHECK(settings::ReadLanguage(path) == ModelLanguage(file));
    return 0;
}

/*
 * Builds a quoted JSON string literal one byte at a time and escapes only the bytes that need it.
 */
#include "platform/json/json.h"

#include <cstdio>

namespace platform {

std::string JsonString(const std::string& text, bool latin1) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F || (latin1 && byte >= 0x80)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace platform

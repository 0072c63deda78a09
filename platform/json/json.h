#pragma once

#include <string>

namespace platform {

// A JSON string literal, quotes included. Quote and backslash are escaped, control bytes and
// DEL become \u00XX. With latin1 every byte is a character of its own (bytes from a device,
// any values), so bytes from 0x80 up become \u00XX too; otherwise the text is taken as UTF-8
// and passes unchanged.
std::string JsonString(const std::string& text, bool latin1 = false);

}  // namespace platform

/*
 * Upper-cases a-z into a new string, and trims by narrowing the view, so the result points into
 * the caller's text.
 */
#include "platform/util/Ascii.h"

namespace platform {

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = UpperAscii(c);
    }
    return upper;
}

std::string_view TrimAscii(std::string_view text, bool (*isTrimmed)(char)) {
    while (!text.empty() && isTrimmed(text.front())) {
        text.remove_prefix(1);
    }
    // An all-trimmed text is emptied by the first loop, so this one then does nothing.
    while (!text.empty() && isTrimmed(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace platform

/*
 * Turns a link result into text for people: the number, followed by the name of its constant when
 * the number is one of the link's own codes.
 */
#include "link/link_result_text.h"

#include <array>

namespace {

struct NamedResult {
    LinkResult Code;
    const char* Name;
};

// Searched in order. A code not listed here, such as 0 or a Windows error, falls through to the
// bare number at the end.
constexpr std::array<NamedResult, 7> kLinkCodes{{{ErrNotConnected, "ErrNotConnected"},
                                                 {ErrNoReply, "ErrNoReply"},
                                                 {ErrSpeedRefused, "ErrSpeedRefused"},
                                                 {ErrSlotRange, "ErrSlotRange"},
                                                 {ErrPortNotOpen, "ErrPortNotOpen"},
                                                 {ErrWrongDevice, "ErrWrongDevice"},
                                                 {ErrMalformedReply, "ErrMalformedReply"}}};

}  // namespace

std::string LinkResultText(LinkResult result) {
    for (const NamedResult& named : kLinkCodes) {
        if (named.Code == result) {
            return std::to_string(result) + " " + named.Name;
        }
    }
    return std::to_string(result);
}

/*
 * Checks the COM port name helpers: names and paths written by ComName and ComPath read back to
 * the same number, and each reader keeps its own rule on the same texts. ParseComName takes only
 * upper-case COM with digits and no leading zero. ParseTypedComNumber also takes lower case, bare
 * digits and leading zeros. LeadingComNumber reads the digits that open a text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/portname/port_name.h"

namespace {

using platform::ComName;
using platform::ComNumberFromPath;
using platform::ComPath;
using platform::LeadingComNumber;
using platform::ParseComName;
using platform::ParseTypedComNumber;

// The int32_t maximum, 2147483647; the cases check that it is read and that one more, 2147483648,
// gives no number rather than wrapping.
constexpr int32_t kLargest = 2147483647;

TEST(PortName, WrittenNamesAndPathsReadBack) {
    for (const int32_t number : {1, 7, 101, kLargest}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(ParseComName(ComName(number)), number);
        EXPECT_EQ(ComNumberFromPath(ComPath(number)), number);
    }
    EXPECT_EQ(ComName(12), "COM12");
    EXPECT_EQ(ComPath(12), "\\\\.\\COM12");
}

// Each reader's rule, side by side: a name as the machine writes it, a path, a port as a person
// types it, and the digits at the start of a port entry.
TEST(PortName, EachReaderKeepsItsOwnRule) {
    struct Case {
        std::string_view text;
        std::optional<int32_t> name;   // ParseComName
        std::optional<int32_t> typed;  // ParseTypedComNumber
    };
    const Case cases[] = {
        {"COM7", 7, 7},
        {"com7", std::nullopt, 7},
        {"7", std::nullopt, 7},
        {"COM07", std::nullopt, 7},
        {"007", std::nullopt, 7},
        {"COM0", std::nullopt, std::nullopt},
        {"COM", std::nullopt, std::nullopt},
        {"COM2147483647", kLargest, kLargest},
        {"COM2147483648", std::nullopt, std::nullopt},
        {"COM7 ", std::nullopt, std::nullopt},
        {" COM7", std::nullopt, std::nullopt},
        {"COM-7", std::nullopt, std::nullopt},
        {"LPT1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(ParseComName(c.text), c.name);
        EXPECT_EQ(ParseTypedComNumber(c.text), c.typed);
        EXPECT_EQ(ComNumberFromPath("\\\\.\\" + std::string(c.text)), c.name.value_or(0));
    }
    // Without that exact prefix there is no number, even for a name ParseComName accepts.
    EXPECT_EQ(ComNumberFromPath("COM7"), 0);
    EXPECT_EQ(ComNumberFromPath("\\\\?\\COM7"), 0);
}

// Reading ends at the first non-digit, so "12ab3" gives 12; a text with no leading digit, or a
// value past 2147483647, gives 0.
TEST(PortName, LeadingNumberStopsAtTheFirstOtherByte) {
    struct Case {
        std::string_view text;
        int32_t number;
    };
    const Case cases[] = {
        {"4 : KELDRAN", 4}, {"007", 7},
        {"12ab3", 12},      {"", 0},
        {"x12", 0},         {"2147483647 ", kLargest},
        {"2147483648", 0},  {"99999999999999999999", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(LeadingComNumber(c.text), c.number);
    }
}

}  // namespace

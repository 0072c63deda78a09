/*
 * Checks the platform string helpers against tables of inputs and results: integer parsing with a
 * fallback, bounded decimal parsing, two trimming rules, ASCII upper-casing, hex digit values,
 * one-based search and copy, and printf-style formatting. Texts with embedded NUL bytes are built
 * with an explicit length, so the bytes after the NUL stay part of the input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/strings/strings.h"

namespace {

using platform::Copy;
using platform::Format;
using platform::Pos;
using platform::StrToIntDef;
using platform::Trim;
using platform::TrimLineSpace;
using platform::UpperCase;
using namespace std::string_view_literals;

// A default no accepted text below yields, so a wrong fallback cannot pass for a parse.
constexpr int32_t kDefault = -77;

TEST(StrToIntDef, AcceptsTheFrameworkFormsAndRejectsTheRest) {
    struct Case {
        std::string text;
        int32_t expected;
    };
    // Decimal text takes one sign and any leading zeros and must fit in 32 signed bits. Hex takes
    // "$", "x", "X", "0x" or "0X" with no sign and must stay at or below INT_MAX, so "$FFFFFFFF"
    // does not wrap to -1. Blanks, a trailing byte, a doubled prefix or an embedded NUL all give
    // the default.
    const Case cases[] = {
        {"0", 0},
        {"1", 1},
        {"01", 1},
        {"+1", 1},
        {"-1", -1},
        {"-0", 0},
        {"0000000000000000000042", 42},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", kDefault},
        {"-2147483649", kDefault},
        {"99999999999999999999", kDefault},
        {"$1", 1},
        {"x1f", 31},
        {"X1F", 31},
        {"0x1", 1},
        {"0XaB", 171},
        {"$7FFFFFFF", INT_MAX},
        {"0x80000000", kDefault},
        {"$FFFFFFFF", kDefault},
        {"-0x1", kDefault},
        {"+$1", kDefault},
        {"0x", kDefault},
        {"$", kDefault},
        {"+", kDefault},
        {"-", kDefault},
        {"", kDefault},
        {" 1", kDefault},
        {"1 ", kDefault},
        {"1a", kDefault},
        {"0x1g", kDefault},
        {"00x1", kDefault},
        {"1.0", kDefault},
        {"--1", kDefault},
        {std::string("1\0", 2), kDefault},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrToIntDef(c.text, kDefault), c.expected) << "text \"" << c.text << "\"";
    }
}

TEST(ParseDecimal, DigitsAloneUpToTheLimit) {
    struct Case {
        std::string_view text;
        bool leadingZeros;
        std::optional<int64_t> expected;
    };
    constexpr int64_t kLimit = 2147483647;
    // Only bare digits are taken, and the limit is inclusive. Leading zeros need the flag, though
    // a lone "0" needs none. A value far past the limit returns nothing rather than wrapping.
    const Case cases[] = {
        {"0", false, 0},
        {"7", false, 7},
        {"07", false, std::nullopt},
        {"07", true, 7},
        {"2147483647", false, kLimit},
        {"2147483648", false, std::nullopt},
        {"99999999999999999999999", true, std::nullopt},
        {"", true, std::nullopt},
        {"+7", true, std::nullopt},
        {"7 ", true, std::nullopt},
        {"1a", true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.leadingZeros ? " (leading zeros)" : ""));
        EXPECT_EQ(platform::ParseDecimal(c.text, kLimit, c.leadingZeros), c.expected);
    }
}

TEST(Trim, RemovesBytesUpToBlankAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Bytes 0x00 to 0x20 count as blanks and come off both ends; blanks inside the text stay.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"a", "a"},
        {" \t\r\n a b \n\r", "a b"},
        {std::string("\0\x01x\x1f\x20", 5), "x"},
        // 0x21 and bytes above 0x7F (UTF-8 sequences) are not blanks.
        {"!x!", "!x!"},
        {"\xc3\xa9 ", "\xc3\xa9"},
        {"\x7f", "\x7f"},
        {"\x01 a b\x1f\x20", "a b"},
        {std::string("\0x\0", 3), "x"},
        {"\x21!\x7f", "!!\x7f"},
        {" \t\r\n", ""},
        {"caf\xc3\xa9 ", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Trim(c.text), c.expected) << "text \"" << c.text << "\"";
    }
}

// A value in a line-based file keeps control bytes, so that they can be refused.
TEST(TrimLineSpace, RemovesBlanksTabsAndLineEndsAtBothEndsOnly) {
    struct Case {
        std::string_view text;
        std::string_view expected;
    };
    // Only space, tab, CR and LF come off, so a vertical tab or a trailing NUL survives; the sv
    // literals keep that NUL in the view.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {" \t/dev/x\r\n", "/dev/x"},
        {"\v/dev/x\0"sv, "\v/dev/x\0"sv},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        EXPECT_EQ(TrimLineSpace(c.text), c.expected);
    }
}

TEST(UpperCase, UpperCasesAsciiLettersOnly) {
    // '`', '{', '@' and '[' sit just outside a-z and A-Z and must stay as they are; bytes above
    // 0x7F are left alone.
    EXPECT_EQ(UpperCase("com1 Silabser-z{@`"), "COM1 SILABSER-Z{@`");
    EXPECT_EQ(UpperCase("\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(UpperCase("az AZ `{@[ 09 \xc3\xa9\xff"), "AZ AZ `{@[ 09 \xc3\xa9\xff");
}

TEST(HexDigitValue, DigitsOfEitherCaseAndNothingElse) {
    struct Case {
        char c;
        int value;
    };
    // The failing characters are the neighbours of each range: '/' and ':' around the digits, '@'
    // and 'G' around A-F, '`' and 'g' around a-f.
    const Case cases[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15},  {'A', 10},
                          {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1},  {':', -1},
                          {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xc3', -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::HexDigitValue(c.c), c.value) << static_cast<int>(c.c);
    }
}

TEST(Pos, FindsTheFirstOccurrenceOneBased) {
    // The needle comes first and the text second. The result is the 1-based position of the first
    // match, or 0 for no match, an empty needle or a needle longer than the text.
    EXPECT_EQ(Pos("Langue", "Langue=1;"), 1);
    EXPECT_EQ(Pos("=", "a=b=c"), 2);
    EXPECT_EQ(Pos("Langue", "langue=1;"), 0);
    EXPECT_EQ(Pos("", "abc"), 0);
    EXPECT_EQ(Pos("abcd", "abc"), 0);
}

TEST(Copy, ClampsIndexAndCount) {
    struct Case {
        int index;
        int count;
        std::string expected;
    };
    // The index is 1-based and anything below 1 reads as 1. The count is cut at the end of the
    // text, and an index past the end or a count of 0 or less gives "". For example, index 3 with
    // count 99 takes from 'c' to the end, giving "cdef".
    const Case cases[] = {
        {1, 3, "abc"},   {2, 2, "bc"}, {0, 2, "ab"}, {-5, 1, "a"},
        {3, 99, "cdef"}, {7, 1, ""},   {2, 0, ""},   {2, -3, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Copy("abcdef", c.index, c.count), c.expected)
            << "index " << c.index << " count " << c.count;
    }
}

TEST(Format, FormatsWithoutTruncation) {
    EXPECT_EQ(Format("%s=%i%s\n\r", "Langue", 1, ";"), "Langue=1;\n\r");
    const std::string longText(5000, 'q');
    // A 5000-byte argument must come back whole, so the result is not bounded by a fixed-size
    // buffer.
    EXPECT_EQ(Format("<%s>%d", longText.c_str(), -12), "<" + longText + ">-12");
    EXPECT_EQ(Format("%s", ""), "");
}

}  // namespace

/*
 * Two tests of ParseJson: one reads a document with each kind of value and checks the accessors,
 * including their fallbacks for a wrong kind, an absent member or an index past the end; the other
 * runs a table of malformed texts and expects each refused with a non-empty error.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/json.h"

namespace {

using test_support::JsonValue;
using test_support::ParseJson;

TEST(JsonTest, ReadsEveryKindOfValue) {
    const std::string text =
        " {\"n\": 4000000000, \"neg\": -1.5e2, \"int\": 255, \"t\": true, \"f\": false,"
        " \"nothing\": null, \"s\": \"a\\\"\\\\\\/\\n\\u00e9\\ud83d\\ude00\xC3\xA7\","
        " \"list\": [1, {\"x\": []}, \"y\"]}\n";
    std::string error;
    const auto json = ParseJson(text, &error);
    ASSERT_TRUE(json) << error;
    EXPECT_EQ(json->Type(), JsonValue::Kind::Object);
    EXPECT_EQ(json->Size(), 8u);
    EXPECT_EQ((*json)["n"].ToDouble(), 4000000000.0);
    EXPECT_EQ((*json)["n"].ToInt(), 0);  // beyond int
    EXPECT_EQ((*json)["neg"].ToDouble(), -150.0);
    EXPECT_EQ((*json)["int"].ToInt(), 255);
    EXPECT_TRUE((*json)["t"].ToBool());
    EXPECT_EQ((*json)["f"].Type(), JsonValue::Kind::Bool);
    EXPECT_FALSE((*json)["f"].ToBool());
    EXPECT_TRUE(json->Contains("nothing"));
    EXPECT_TRUE((*json)["nothing"].IsNull());
    // An absent member and a present null both read as null; only Contains tells them apart.
    EXPECT_FALSE(json->Contains("absent"));
    EXPECT_TRUE((*json)["absent"].IsNull());
    EXPECT_EQ((*json)["s"].ToString(), "a\"\\/\n\xC3\xA9\xF0\x9F\x98\x80\xC3\xA7");
    const JsonValue& list = (*json)["list"];
    ASSERT_EQ(list.Size(), 3u);
    EXPECT_EQ(list[0].ToInt(), 1);
    EXPECT_EQ(list[1]["x"].Type(), JsonValue::Kind::Array);
    EXPECT_EQ(list[2].ToString(), "y");
    EXPECT_TRUE(list[3].IsNull());
    EXPECT_EQ(list[0].ToString(), "");  // a number is no string
}

TEST(JsonTest, RefusesWhatIsNotJson) {
    const struct {
        const char* Name;
        std::string Text;
    } cases[] = {
        {"empty", ""},
        {"trailing comma", "{\"a\": 1,}"},
        {"unquoted name", "{a: 1}"},
        {"repeated name", "{\"a\": 1, \"a\": 2}"},
        {"missing colon", "{\"a\" 1}"},
        {"text after", "{} x"},
        {"two documents", "{}{}"},
        {"leading zero", "[01]"},
        {"bare point", "[1.]"},
        {"plus sign", "[+1]"},
        {"raw newline in a string", "[\"a\nb\"]"},
        {"unknown escape", "[\"\\x\"]"},
        {"short unicode escape", "[\"\\u00e\"]"},
        {"lone high surrogate", "[\"\\ud83d\"]"},
        {"lone low surrogate", "[\"\\ude00\"]"},
        {"Latin-1 byte", "[\"\xE9\"]"},
        {"overlong UTF-8", "[\"\xC0\xA9\"]"},
        {"cut UTF-8", "[\"\xC3\"]"},
        {"unterminated", "[\"abc"},
        {"misspelt word", "[tru]"},
        {"too deep", std::string(100, '[') + std::string(100, ']')},
    };
    for (const auto& c : cases) {
        std::string error;
        // A refusal must come with a reason: an empty optional with an empty error still fails the
        // case, and Name tells which case failed.
        EXPECT_FALSE(ParseJson(c.Text, &error)) << c.Name;
        EXPECT_NE(error, "") << c.Name;
    }
}

}  // namespace

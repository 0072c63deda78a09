#pragma once

// A strict reader of JSON documents, for tests that check what a program printed: anything that
// is not valid JSON (trailing commas, raw control characters, bytes that are not UTF-8, a lone
// surrogate, a repeated member name, text after the document) is refused with where it went
// wrong.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

class JsonValue {
  public:
    enum class Kind { Null, Bool, Number, String, Array, Object };

    Kind Type() const { return KindValue; }
    bool IsNull() const { return KindValue == Kind::Null; }

    // The value as that kind: false, 0 or empty when it is of another kind.
    bool ToBool() const { return KindValue == Kind::Bool && BoolValue; }
    double ToDouble() const { return KindValue == Kind::Number ? NumberValue : 0; }
    // 0 as well for a number that is not a whole int.
    int ToInt() const;
    const std::string& ToString() const;

    // An array's elements or an object's members; 0 for other kinds.
    std::size_t Size() const;
    // The element at index; a null value when out of range or not an array.
    const JsonValue& operator[](std::size_t index) const;
    // The member of that name; a null value when absent or not an object.
    const JsonValue& operator[](const std::string& name) const;
    bool Contains(const std::string& name) const;

  private:
    friend class JsonParser;
    Kind KindValue = Kind::Null;
    bool BoolValue = false;
    double NumberValue = 0;
    std::string StringValue;
    std::vector<JsonValue> Elements;
    std::vector<std::pair<std::string, JsonValue>> Members;  // in document order
};

// Parses a whole document; nothing, and where and why it failed in error, if it is not JSON.
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error = nullptr);

}  // namespace test_support

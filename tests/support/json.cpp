/*
 * Parses JSON text into JsonValue trees and reads them back without throwing. JsonParser walks the
 * text once with a single byte position. Value dispatches on the next non-blank byte to the
 * object, array, string, literal or number rule, and any failure throws a ParseError carrying that
 * position. ParseJson turns the error into an empty result with an optional message. JsonValue's
 * accessors answer a wrong kind or a missing entry with 0, an empty string or a shared null value
 * instead of failing.
 */
#include "tests/support/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace test_support {

namespace {

// Nesting deeper than this is refused instead of exhausting the stack.
constexpr int kMaxDepth = 64;

// A static shared by every missing lookup, so the returned reference stays valid for the whole
// run.
const JsonValue& NullValue() {
    static const JsonValue null;
    return null;
}

const std::string& EmptyString() {
    static const std::string empty;
    return empty;
}

struct ParseError : std::runtime_error {
    ParseError(std::size_t at, const std::string& what)
        : std::runtime_error("at byte " + std::to_string(at) + ": " + what) {}
};

// Encodes one code point as 1 to 4 UTF-8 bytes; for example, 0x410 becomes 0xC0|(0x410>>6) = 0xD0,
// then 0x80|0x10 = 0x90. Its only caller passes no surrogate and nothing above 0x10FFFF.
void AppendUtf8(std::string& out, unsigned codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

class JsonParser {
  public:
    // Keeps only a reference to text, which must outlive the parser.
    explicit JsonParser(const std::string& text) : Text(text) {}

    JsonValue Document() {
        JsonValue value = Value(0);
        SkipBlanks();
        // Only blanks may follow the top value, so "1 2" fails here.
        if (Pos != Text.size()) {
            Fail("text after the document");
        }
        return value;
    }

  private:
    [[noreturn]] void Fail(const std::string& what) const { throw ParseError(Pos, what); }

    void SkipBlanks() {
        while (Pos < Text.size() &&
               (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\n' || Text[Pos] == '\r')) {
            ++Pos;
        }
    }

    // Skips blanks first, so Pos ends on the byte returned; end of text is an error because each
    // caller needs one more byte.
    char Peek() {
        SkipBlanks();
        if (Pos == Text.size()) {
            Fail("unexpected end");
        }
        return Text[Pos];
    }

    void Expect(char c) {
        if (Peek() != c) {
            Fail(std::string("expected '") + c + "'");
        }
        ++Pos;
    }

    // Does not skip blanks, because Value has already placed Pos on the first letter. A longer run
    // such as "truex" passes here and fails at the next structural check.
    void Word(const char* word) {
        const std::string expected(word);
        if (Text.compare(Pos, expected.size(), expected) != 0) {
            Fail("unknown word");
        }
        Pos += expected.size();
    }

    JsonValue Value(int depth) {
        // Checked on entry for every kind, so any value more than 64 levels below the top fails,
        // while 65 nested empty arrays still pass.
        if (depth > kMaxDepth) {
            Fail("nested too deeply");
        }
        JsonValue value;
        const char c = Peek();
        if (c == '{') {
            value.KindValue = JsonValue::Kind::Object;
            ++Pos;
            if (Peek() == '}') {
                ++Pos;
                return value;
            }
            for (;;) {
                if (Peek() != '"') {
                    Fail("expected a member name");
                }
                std::string name = String();
                // Repeated member names are refused, so each name is unique and lookups find at
                // most one match.
                if (value.Contains(name)) {
                    Fail("member \"" + name + "\" repeated");
                }
                Expect(':');
                value.Members.emplace_back(std::move(name), Value(depth + 1));
                if (Peek() == '}') {
                    ++Pos;
                    return value;
                }
                Expect(',');
            }
        }
        if (c == '[') {
            value.KindValue = JsonValue::Kind::Array;
            ++Pos;
            if (Peek() == ']') {
                ++Pos;
                return value;
            }
            for (;;) {
                value.Elements.push_back(Value(depth + 1));
                if (Peek() == ']') {
                    ++Pos;
                    return value;
                }
                Expect(',');
            }
        }
        if (c == '"') {
            value.KindValue = JsonValue::Kind::String;
            value.StringValue = String();
        } else if (c == 't' || c == 'f') {
            value.KindValue = JsonValue::Kind::Bool;
            value.BoolValue = c == 't';
            Word(c == 't' ? "true" : "false");
        } else if (c == 'n') {
            // For null the value stays as it was default-constructed.
            Word("null");
        } else {
            // Anything else is tried as a number, so a stray byte such as '+' or 'x' fails there
            // with "expected a value".
            value.KindValue = JsonValue::Kind::Number;
            value.NumberValue = Number();
        }
        return value;
    }

    bool IsDigit(std::size_t at) const {
        return at < Text.size() && Text[at] >= '0' && Text[at] <= '9';
    }

    // Checks the JSON number grammar by hand on a lookahead index: an optional minus, no leading
    // zero before another digit ("0" and "-0" pass, "01" fails), and at least one digit after a
    // point and in an exponent. Only the checked span goes to from_chars, and Pos moves only on
    // success, so every error here reports the number's first byte.
    double Number() {
        const std::size_t start = Pos;
        std::size_t at = Pos;
        if (at < Text.size() && Text[at] == '-') {
            ++at;
        }
        if (!IsDigit(at)) {
            Fail("expected a value");
        }
        if (Text[at] == '0' && IsDigit(at + 1)) {
            Fail("leading zero");
        }
        while (IsDigit(at)) {
            ++at;
        }
        if (at < Text.size() && Text[at] == '.') {
            ++at;
            if (!IsDigit(at)) {
                Fail("no digit after the decimal point");
            }
            while (IsDigit(at)) {
                ++at;
            }
        }
        if (at < Text.size() && (Text[at] == 'e' || Text[at] == 'E')) {
            ++at;
            if (at < Text.size() && (Text[at] == '+' || Text[at] == '-')) {
                ++at;
            }
            if (!IsDigit(at)) {
                Fail("no digit in the exponent");
            }
            while (IsDigit(at)) {
                ++at;
            }
        }
        double number = 0;
        const auto [end, status] = std::from_chars(Text.data() + start, Text.data() + at, number);
        // from_chars reports out of range for a value such as 1e999 that no double can hold.
        if (status != std::errc() || end != Text.data() + at) {
            Fail("number out of range");
        }
        Pos = at;
        return number;
    }

    // For an unsigned type from_chars reads only hex digits, so a sign or any other byte among the
    // four stops it early and fails the end check.
    unsigned Hex4() {
        if (Pos + 4 > Text.size()) {
            Fail("short \\u escape");
        }
        unsigned value = 0;
        const auto [end, status] =
            std::from_chars(Text.data() + Pos, Text.data() + Pos + 4, value, 16);
        if (status != std::errc() || end != Text.data() + Pos + 4) {
            Fail("bad \\u escape");
        }
        Pos += 4;
        return value;
    }

    // A multi-byte UTF-8 sequence starting at Pos, copied to out.
    void Utf8Sequence(std::string& out) {
        const auto lead = static_cast<unsigned char>(Text[Pos]);
        int length = 0;
        unsigned codePoint = 0;
        // 0xC0 and 0xC1 are not accepted as leads, since they can only start overlong two-byte
        // forms; leads above 0xF4 would exceed 0x10FFFF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            Fail("not UTF-8");
        }
        if (Pos + static_cast<std::size_t>(length) > Text.size()) {
            Fail("not UTF-8");
        }
        for (int i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(Text[Pos + static_cast<std::size_t>(i)]);
            if ((next & 0xC0) != 0x80) {
                Fail("not UTF-8");
            }
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Indexed by length: a three-byte form below 0x800 or a four-byte form below 0x10000 is
        // overlong, so E0 80 80 decodes to 0 and fails. Surrogate code points are refused as well.
        const unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
            Fail("not UTF-8");
        }
        // The checked bytes are copied unchanged rather than re-encoded.
        out.append(Text, Pos, static_cast<std::size_t>(length));
        Pos += static_cast<std::size_t>(length);
    }

    std::string String() {
        Expect('"');
        std::string out;
        for (;;) {
            if (Pos == Text.size()) {
                Fail("unterminated string");
            }
            const auto c = static_cast<unsigned char>(Text[Pos]);
            if (c == '"') {
                ++Pos;
                return out;
            }
            // Raw bytes below 0x20 must be escaped, while 0x7F passes as a plain byte.
            if (c < 0x20) {
                Fail("control character in a string");
            }
            if (c >= 0x80) {
                Utf8Sequence(out);
                continue;
            }
            ++Pos;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (Pos == Text.size()) {
                Fail("unterminated string");
            }
            const char escape = Text[Pos++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    unsigned codePoint = Hex4();
                    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) {
                        Fail("lone low surrogate");
                    }
                    if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                        if (Text.compare(Pos, 2, "\\u") != 0) {
                            Fail("lone high surrogate");
                        }
                        Pos += 2;
                        const unsigned low = Hex4();
                        if (low < 0xDC00 || low > 0xDFFF) {
                            Fail("lone high surrogate");
                        }
                        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    }
                    AppendUtf8(out, codePoint);
                    break;
                }
                default:
                    Fail("unknown escape");
            }
        }
    }

    const std::string& Text;
    std::size_t Pos = 0;
};

// Returns 0 for anything but a whole number within int, such as 3.5, 2147483648 or a string, so a
// stored 0 and a failure look alike.
int JsonValue::ToInt() const {
    if (KindValue != Kind::Number || std::trunc(NumberValue) != NumberValue ||
        NumberValue < std::numeric_limits<int>::min() ||
        NumberValue > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(NumberValue);
}

const std::string& JsonValue::ToString() const {
    return KindValue == Kind::String ? StringValue : EmptyString();
}

// Counts elements for an array and members otherwise, which gives 0 for parsed strings, numbers,
// booleans and null, whose Members stay empty.
std::size_t JsonValue::Size() const {
    return KindValue == Kind::Array ? Elements.size() : Members.size();
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    return index < Elements.size() ? Elements[index] : NullValue();
}

// Searches linearly in member order; unique names make the first match the only one.
const JsonValue& JsonValue::operator[](const std::string& name) const {
    for (const auto& member : Members) {
        if (member.first == name) {
            return member.second;
        }
    }
    return NullValue();
}

bool JsonValue::Contains(const std::string& name) const {
    for (const auto& member : Members) {
        if (member.first == name) {
            return true;
        }
    }
    return false;
}

// Only ParseError is caught, so other exceptions leave this function. error may be null; on
// failure it receives "at byte N: reason".
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error) {
    try {
        return JsonParser(text).Document();
    } catch (const ParseError& failure) {
        if (error != nullptr) {
            *error = failure.what();
        }
        return std::nullopt;
    }
}

}  // namespace test_support

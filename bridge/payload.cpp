// A JSON reader for exactly one record, ExtractPayload. It reports faults the way the
// extension's developers see them in the reply: the member or element path, a message,
// and the line and column where the reader stopped.
//
// Positions: a fault found on a byte the reader has only looked at ("peeked") points at
// that byte; a fault found after consuming bytes points at the last byte consumed. The
// column counts bytes since the last line feed; an empty body faults at column 0.

#include "payload.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace kavri::bridge {

namespace {

// The expected-type text used when the top-level value is neither an object nor an array.
constexpr std::string_view kStructName = "struct ExtractPayload";

// A fault while reading; `index` is where it points once `positioned` is set.
struct Fault {
    // Syntax faults come from malformed JSON; data faults come from well-formed JSON of the wrong
    // shape.
    PayloadFault::Kind kind;
    std::string message;
    // This is false only for faults from fail_data until read_struct or read gives them the cursor
    // position.
    bool positioned = false;
    std::size_t index = 0;
    // Set once, by the innermost with_path, so paths are never joined.
    std::string path;
    bool has_path = false;
};

// Writes a text the way a debugging view shows it: quoted, with escapes.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char buf[12];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

// Shortest text that reads back as the same double: plain digits for moderate
// exponents, scientific otherwise ("1.5", "100.0", "1e20", "1.5e-7").
std::string format_double(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char sci[64];
    // Scientific to_chars without a precision yields the shortest digits that round-trip. For
    // example, 1.5 becomes "1.5e+00" and 100 becomes "1e+02".
    auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
    std::string_view s(sci, static_cast<std::size_t>(res.ptr - sci));
    std::string out;
    if (!s.empty() && s.front() == '-') {
        out.push_back('-');
        s.remove_prefix(1);
    }
    auto e = s.find('e');
    std::string digits;
    // Keeps the mantissa digits without the point, so "1.25e+03" gives digits "125" and exp10 3.
    for (char c : s.substr(0, e))
        if (c != '.') digits.push_back(c);
    int exp10 = 0;
    // The '+' is skipped because from_chars for integers accepts '-' but not '+'.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
    // value = 0.digits * 10^k
    int k = exp10 + 1;
    int n = static_cast<int>(digits.size());
    // Both 0.0 and -0.0 give the digit "0"; the sign was already copied, so -0.0 prints "-0.0".
    if (digits == "0") {
        out += "0.0";
    } else if (0 <= k && k <= 16) {
        if (n <= k) {
            out += digits + std::string(static_cast<std::size_t>(k - n), '0') + ".0";
        } else if (k == 0) {
            out += "0." + digits;
        } else {
            out += digits.substr(0, static_cast<std::size_t>(k)) + "." + digits.substr(static_cast<std::size_t>(k));
        }
    } else if (-5 < k && k <= 0) {
        out += "0." + std::string(static_cast<std::size_t>(-k), '0') + digits;
    } else if (n == 1) {
        out += digits + "e" + std::to_string(k - 1);
    } else {
        out += digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(k - 1);
    }
    return out;
}

// Rejects stray continuation bytes, lead bytes from 0xf8 up, truncated sequences, overlong forms,
// surrogates and values above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        std::uint32_t cp;
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + static_cast<std::size_t>(len) > s.size()) return false;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = p[i + static_cast<std::size_t>(k)];
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += static_cast<std::size_t>(len);
    }
    return true;
}

// parse_string only passes code points from hex4 or a combined surrogate pair, so cp never exceeds
// 0x10ffff.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

// A single-pass reader over s_ with the cursor i_. Every fault is thrown as a Fault and is
// converted to a PayloadFault only once, in read().
class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::variant<ExtractPayload, PayloadFault> read() {
        try {
            ExtractPayload payload = read_struct();
            // The body is one JSON value: only whitespace may follow it.
            if (skip_ws() >= 0) fail_peek("trailing characters");
            return payload;
        } catch (Fault& f) {
            // Any fault that still lacks a position takes the cursor's position at this point.
            if (!f.positioned) position_here(f);
            return to_public(f);
        }
    }

private:
    // ---- positions and faults ----
    PayloadFault to_public(const Fault& f) const {
        std::size_t line = 1, line_start = 0;
        for (std::size_t i = 0; i < f.index; ++i)
            if (s_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        std::string text;
        if (f.has_path) text += f.path + ": ";
        text += f.message;
        text += " at line " + std::to_string(line) + " column " + std::to_string(f.index - line_start);
        return {f.kind, std::move(text)};
    }
    void position_here(Fault& f) const {
        f.positioned = true;
        f.index = i_;
    }
    // A fault after consuming bytes: points at the last byte consumed.
    [[noreturn]] void fail(std::string msg) const {
        // i_ is already past the consumed byte, so index names that byte as a 1-based column.
        throw Fault{PayloadFault::Kind::Syntax, std::move(msg), true, i_};
    }
    // A fault on the byte looked at but not consumed: points at that byte.
    [[noreturn]] void fail_peek(std::string msg) const {
        // Clamping to the text size makes end-of-input faults point at the last byte, or at column
        // 0 for an empty body.
        throw Fault{PayloadFault::Kind::Syntax, std::move(msg), true, std::min(i_ + 1, s_.size())};
    }
    // A data fault; its position is the reader's position when it reaches the top.
    [[noreturn]] static void fail_data(std::string msg) { throw Fault{PayloadFault::Kind::Data, std::move(msg)}; }

    // This uses the cursor as it is, with no +1. After a scalar was read, it points at that
    // scalar's last byte; for '[' or '{', which are not consumed, it points at the byte before the
    // bracket.
    [[noreturn]] void fail_invalid_type(const std::string& unexpected, std::string_view expected) {
        Fault f{PayloadFault::Kind::Data, "invalid type: " + unexpected + ", expected " + std::string(expected)};
        position_here(f);
        throw f;
    }

    // ---- bytes ----
    // Skips blanks, tabs, carriage returns and line feeds; returns the next byte, or -1.
    int skip_ws() {
        // The returned byte is not consumed; callers advance i_ themselves once they accept it.
        // Returning it as unsigned keeps bytes from 0x80 up non-negative, so -1 means only the end
        // of the text.
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return static_cast<unsigned char>(c);
            ++i_;
        }
        return -1;
    }
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }

    // depth_left_ starts at kMaxJsonDepth + 1, so kMaxJsonDepth nested containers are allowed and
    // the next one faults. The check runs before the bracket is consumed, so the fault points at
    // the bracket. Every successful enter must be paired with a leave.
    void enter() {
        if (--depth_left_ == 0) fail_peek("recursion limit exceeded");
    }
    void leave() { ++depth_left_; }

    // ---- scalars ----
    void parse_ident(std::string_view rest) {
        // The caller has consumed the first letter. A mismatch faults on the consumed byte that
        // differs.
        for (char expected : rest) {
            int c = next();
            if (c < 0) fail("EOF while parsing a value");
            if (c != static_cast<unsigned char>(expected)) fail("expected ident");
        }
    }

    // Reads the 4 hex digits of a \u escape.
    std::uint32_t hex4() {
        // When fewer than four bytes remain, the cursor jumps to the end so the fault reports EOF,
        // even if the remaining bytes are not hex digits.
        if (s_.size() - i_ < 4) {
            i_ = s_.size();
            fail("EOF while parsing a string");
        }
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int c = next();
            int d = (c >= '0' && c <= '9') ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) fail("invalid escape");
            v = v * 16 + static_cast<std::uint32_t>(d);
        }
        return v;
    }

    // Reads a string whose opening quote is consumed; decodes escapes into out.
    void parse_string(std::string& out) {
        out.clear();
        for (;;) {
            std::size_t start = i_;
            while (i_ < s_.size()) {
                auto c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                ++i_;
            }
            out.append(s_.data() + start, i_ - start);
            int c = next();
            if (c < 0) fail("EOF while parsing a string");
            if (c == '"') break;
            if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
            int e = next();
            switch (e) {
                case -1: fail("EOF while parsing a string");
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    std::uint32_t cp = hex4();
                    // A low surrogate with no high surrogate before it is refused.
                    if (cp >= 0xdc00 && cp <= 0xdfff) fail("lone leading surrogate in hex escape");
                    if (cp >= 0xd800 && cp <= 0xdbff) {
                        if (next() != '\\' || next() != 'u') fail("unexpected end of hex escape");
                        std::uint32_t lo = hex4();
                        if (lo < 0xdc00 || lo > 0xdfff) fail("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: fail("invalid escape");
            }
        }
        // This check runs after the closing quote is consumed, so bad UTF-8 anywhere in the string
        // points at that quote.
        if (!valid_utf8(out)) fail("invalid unicode code point");
    }

    // Reads a number (the leading '-' not yet consumed) and returns how a type fault names it.
    std::string parse_number() {
        std::size_t start = i_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++i_;
        }
        int c = next();
        if (c == '0') {
            int p = peek();
            // "01" is refused at the second digit, which is peeked and not consumed.
            if (p >= '0' && p <= '9') fail_peek("invalid number");
        } else if (c >= '1' && c <= '9') {
            while (peek() >= '0' && peek() <= '9') ++i_;
        } else if (c < 0) {
            fail("EOF while parsing a value");
        } else {
            fail("invalid number");
        }
        bool is_float = false;
        if (peek() == '.') {
            is_float = true;
            ++i_;
            if (!(peek() >= '0' && peek() <= '9')) {
                if (peek() < 0) fail_peek("EOF while parsing a value");
                fail_peek("invalid number");
            }
            while (peek() >= '0' && peek() <= '9') ++i_;
        }
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            int d = next();
            if (d < 0) fail("EOF while parsing a value");
            if (!(d >= '0' && d <= '9')) fail("invalid number");
            while (peek() >= '0' && peek() <= '9') ++i_;
        }
        std::string_view text = s_.substr(start, i_ - start);
        // Integers that fit in uint64 (non-negative) or int64 (negative) are named as integers.
        // "-0" and integers too large for those types fall through to the double path, so
        // "18446744073709551616" becomes "floating point `1.8446744073709552e19`".
        if (!is_float) {
            if (!negative) {
                std::uint64_t u = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), u);
                if (r.ec == std::errc{}) return "integer `" + std::string(text) + "`";
            } else {
                std::int64_t v = 0;
                auto r = std::from_chars(text.data(), text.data() + text.size(), v);
                if (r.ec == std::errc{} && v != 0) return "integer `" + std::string(text) + "`";
            }
        }
        double d = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), d);
        // from_chars reports both overflow and underflow as out of range and leaves d unchanged. A
        // '-' right after the exponent marker marks underflow, so "1e-400" reads as 0.0 while
        // "1e400" faults.
        if (r.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero; overflow is a fault.
            bool tiny = false;
            auto e = text.find_first_of("eE");
            if (e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-') tiny = true;
            if (!tiny) fail("number out of range");
            d = negative ? -0.0 : 0.0;
        }
        if (std::isinf(d)) fail("number out of range");
        return "floating point `" + format_double(d) + "`";
    }

    // Reads the value at hand only far enough to name its kind in a type fault.
    [[noreturn]] void fail_with_unexpected(int c, std::string_view expected) {
        // Scalars are consumed so that the message can name their value. For '[' and '{' the fault
        // is raised without consuming the bracket.
        switch (c) {
            case 'n': ++i_; parse_ident("ull"); fail_invalid_type("null", expected);
            case 't': ++i_; parse_ident("rue"); fail_invalid_type("boolean `true`", expected);
            case 'f': ++i_; parse_ident("alse"); fail_invalid_type("boolean `false`", expected);
            case '"': {
                ++i_;
                std::string s;
                parse_string(s);
                fail_invalid_type("string " + quoted(s), expected);
            }
            case '[': fail_invalid_type("sequence", expected);
            case '{': fail_invalid_type("map", expected);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) {
                    std::string what = parse_number();
                    fail_invalid_type(what, expected);
                }
                // This byte cannot start any JSON value.
                fail_peek("expected value");
        }
    }

    // A JSON string, as html must be.
    std::string read_string_value() {
        int c = skip_ws();
        if (c < 0) fail_peek("EOF while parsing a value");
        // A null here is a type fault, because html may not be null.
        if (c != '"') fail_with_unexpected(c, "a string");
        ++i_;
        std::string out;
        parse_string(out);
        return out;
    }

    // A JSON string or null, as source_url and source_title may be.
    std::optional<std::string> read_optional_string_value() {
        // Only a leading 'n' is taken as null. Anything else goes to read_string_value, which
        // reports the type fault.
        if (skip_ws() == 'n') {
            ++i_;
            parse_ident("ull");
            return std::nullopt;
        }
        return read_string_value();
    }

    // Reads any complete JSON value and drops it.
    void skip_value() {
        // Walks nested containers with an explicit stack instead of recursion. Depth is still
        // counted through enter and leave, against the same limit as the record's own bracket.
        std::vector<char> open;  // enclosing '[' or '{'
        std::string scratch;
        for (;;) {
            int c = skip_ws();
            if (c < 0) fail_peek("EOF while parsing a value");
            bool opened = false;
            switch (c) {
                case 'n': ++i_; parse_ident("ull"); break;
                case 't': ++i_; parse_ident("rue"); break;
                case 'f': ++i_; parse_ident("alse"); break;
                case '"': ++i_; parse_string(scratch); break;
                case '[':
                case '{':
                    enter();
                    ++i_;
                    open.push_back(static_cast<char>(c));
                    opened = true;
                    break;
                default:
                    if (c == '-' || (c >= '0' && c <= '9')) {
                        parse_number();
                        break;
                    }
                    fail_peek("expected value");
            }
            // After a value (or an opening bracket): close containers or find the next item.
            bool accept_comma = !opened;
            for (;;) {
                if (open.empty()) return;
                char frame = open.back();
                int p = skip_ws();
                if (p < 0) fail_peek(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object");
                if (p == ',' && accept_comma) {
                    ++i_;
                    break;
                }
                if ((p == ']' && frame == '[') || (p == '}' && frame == '{')) {
                    ++i_;
                    open.pop_back();
                    leave();
                    accept_comma = true;
                    continue;
                }
                // After a completed value, anything but a comma or the matching close bracket is a
                // fault. After an opening bracket, the loop breaks and the next value or key is
                // read.
                if (accept_comma)
                    fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                break;
            }
            // In an object, each item starts with a string key and a colon, read here before the
            // value on the next pass.
            if (open.back() == '{') {
                int k = skip_ws();
                if (k < 0) fail_peek("EOF while parsing an object");
                if (k != '"') fail_peek("key must be a string");
                ++i_;
                parse_string(scratch);
                int colon = skip_ws();
                if (colon < 0) fail_peek("EOF while parsing an object");
                if (colon != ':') fail_peek("expected `:`");
                ++i_;
            }
        }
    }

    // Runs one member or element reader; faults inside it carry its path.
    template <typename F>
    auto with_path(const std::string& path, F&& f) {
        try {
            return f();
        } catch (Fault& fault) {
            if (!fault.has_path) {
                fault.has_path = true;
                fault.path = path;
            }
            throw;
        }
    }

    // ---- the record ----
    ExtractPayload read_struct() {
        int c = skip_ws();
        if (c < 0) fail_peek("EOF while parsing a value");
        // An array is the positional form of the record; any other value is a type fault naming
        // the struct.
        if (c != '{' && c != '[') fail_with_unexpected(c, kStructName);
        enter();
        ++i_;
        std::optional<ExtractPayload> result;
        std::optional<Fault> fault;
        try {
            result = c == '{' ? read_members() : read_elements();
        } catch (Fault& f) {
            fault = std::move(f);
        }
        // The closing bracket is read even after a fault in the content.
        try {
            if (c == '{')
                end_object();
            else
                end_array();
        } catch (Fault& f) {
            if (!fault) fault = std::move(f);
        }
        leave();
        if (fault) {
            if (!fault->positioned) position_here(*fault);
            throw *fault;
        }
        return std::move(*result);
    }

    // Unknown keys are skipped. Each known key may appear at most once. For url and title, the
    // outer optional records that the key was present and the inner one holds a possible null.
    ExtractPayload read_members() {
        std::optional<std::string> html;
        std::optional<std::optional<std::string>> url, title;
        bool first = true;
        std::string key;
        for (;;) {
            int c = skip_ws();
            // The '}' is left unconsumed for end_object.
            if (c == '}') break;
            // A comma is accepted only after a member. On the first pass any byte is taken as the
            // start of a key, and later passes demand a comma.
            if (c == ',' && !first) {
                ++i_;
                c = skip_ws();
            } else if (c >= 0) {
                if (!first) fail_peek("expected `,` or `}`");
                first = false;
            } else {
                fail_peek("EOF while parsing an object");
            }
            if (c < 0) fail_peek("EOF while parsing a value");
            if (c == '}') fail_peek("trailing comma");
            if (c != '"') fail_peek("key must be a string");
            ++i_;
            parse_string(key);
            auto colon = [this] {
                int p = skip_ws();
                if (p < 0) fail_peek("EOF while parsing an object");
                if (p != ':') fail_peek("expected `:`");
                ++i_;
            };
            if (key == "html") {
                // The duplicate check runs before the colon is read, so the fault points near the
                // end of the repeated key rather than at the closing bracket.
                if (html) fail_data("duplicate field `html`");
                colon();
                html = with_path(key, [this] { return read_string_value(); });
            } else if (key == "source_url") {
                if (url) fail_data("duplicate field `source_url`");
                colon();
                url = with_path(key, [this] { return read_optional_string_value(); });
            } else if (key == "source_title") {
                if (title) fail_data("duplicate field `source_title`");
                colon();
                title = with_path(key, [this] { return read_optional_string_value(); });
            } else {
                colon();
                with_path(key, [this] { skip_value(); });
            }
        }
        // Only html is required. An absent source_url or source_title ends up null, just as an
        // explicit null does.
        if (!html) fail_data("missing field `html`");
        return ExtractPayload{std::move(*html), url ? std::move(*url) : std::nullopt,
                              title ? std::move(*title) : std::nullopt};
    }

    // Moves to the next element; false at the closing bracket.
    bool next_element(bool& first) {
        int c = skip_ws();
        if (c == ']') return false;
        if (c == ',' && !first) {
            ++i_;
            c = skip_ws();
        } else if (c >= 0) {
            if (!first) fail_peek("expected `,` or `]`");
            first = false;
        } else {
            fail_peek("EOF while parsing a list");
        }
        if (c == ']') fail_peek("trailing comma");
        if (c < 0) fail_peek("EOF while parsing a value");
        return true;
    }

    // Exactly three elements are read, in the order html, url, title. With fewer, the count read
    // so far is reported; for example, ["a"] gives "invalid length 1". A fourth element is refused
    // later by end_array.
    ExtractPayload read_elements() {
        static constexpr std::string_view kLength = ", expected struct ExtractPayload with 3 elements";
        bool first = true;
        ExtractPayload p;
        if (!next_element(first)) fail_data("invalid length 0" + std::string(kLength));
        p.html = with_path("[0]", [this] { return read_string_value(); });
        if (!next_element(first)) fail_data("invalid length 1" + std::string(kLength));
        p.source_url = with_path("[1]", [this] { return read_optional_string_value(); });
        if (!next_element(first)) fail_data("invalid length 2" + std::string(kLength));
        p.source_title = with_path("[2]", [this] { return read_optional_string_value(); });
        return p;
    }

    void end_object() {
        int c = skip_ws();
        if (c == '}') {
            ++i_;
            return;
        }
        if (c == ',') fail_peek("trailing comma");
        if (c >= 0) fail_peek("trailing characters");
        fail_peek("EOF while parsing an object");
    }

    void end_array() {
        int c = skip_ws();
        if (c == ']') {
            ++i_;
            return;
        }
        // After a comma, a following ']' is a trailing comma and anything else is an extra
        // element. Both faults point at the byte after the comma.
        if (c == ',') {
            ++i_;
            if (skip_ws() == ']') fail_peek("trailing comma");
            fail_peek("trailing characters");
        }
        if (c >= 0) fail_peek("trailing characters");
        fail_peek("EOF while parsing a list");
    }

    std::string_view s_;
    std::size_t i_ = 0;
    // One more than the allowed depth, because enter decrements before it tests for zero.
    int depth_left_ = kMaxJsonDepth + 1;
};

void write_json_string(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
}

}  // namespace

// A fresh Reader per call starts the cursor and the depth count anew.
std::variant<ExtractPayload, PayloadFault> parse_extract_payload(std::string_view body) {
    return Reader(body).read();
}

// Members are written in a fixed order with no whitespace, and an absent url or title is written
// as null. The reserve covers html plus the fixed text; escapes or long url and title strings
// still grow the buffer.
std::string write_payload_json(const ExtractPayload& payload) {
    std::string out;
    out.reserve(payload.html.size() + 64);
    out += "{\"html\":";
    write_json_string(out, payload.html);
    out += ",\"source_url\":";
    if (payload.source_url)
        write_json_string(out, *payload.source_url);
    else
        out += "null";
    out += ",\"source_title\":";
    if (payload.source_title)
        write_json_string(out, *payload.source_title);
    else
        out += "null";
    out.push_back('}');
    return out;
}

}  // namespace kavri::bridge

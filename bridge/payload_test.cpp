/*
 * Tests the extract payload's JSON reader and writer together. Each accepted body is parsed and
 * then written out again, so one case fixes both what the reader keeps and the exact bytes the
 * writer emits. Each refused body is checked for its fault kind and its full description, which
 * carries the field path, the message, and the line and column. The last two tests cap the nesting
 * at kMaxJsonDepth and check that a written payload reads back unchanged.
 */
#include "payload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::bridge {
namespace {

using Kind = PayloadFault::Kind;

// A body the reader must accept, paired with the compact JSON the writer makes from the result.
// Absent optional fields appear there as null.
struct Accepted {
    const char* body;
    const char* emitted;  // the event payload it becomes
};

// The cases cover the object form and the three-element array form. Members may come in any order,
// and the output always reorders them to html, source_url, source_title. Unknown members of any
// shape are skipped, and whitespace may sit around any token. Names differing only in case or by a
// trailing space count as unknown, so their non-string values cause no fault.
TEST(PayloadReader, AcceptedBodiesAndWhatTheyEmit) {
    const std::vector<Accepted> cases = {
        {R"({"html":"<p>x</p>"})", R"({"html":"<p>x</p>","source_url":null,"source_title":null})"},
        {R"(["<p>x</p>",null,null])", R"({"html":"<p>x</p>","source_url":null,"source_title":null})"},
        {R"({"source_title":"T","source_url":"https://a.example/","html":"h"})",
         R"({"html":"h","source_url":"https://a.example/","source_title":"T"})"},
        {R"({"html":"h","source_title":null})", R"({"html":"h","source_url":null,"source_title":null})"},
        {R"({"html":"h","extra":{"n":[1,-2.5e3,{"k":true,"z":null}],"s":"\""},"more":[]})",
         R"({"html":"h","source_url":null,"source_title":null})"},
        {" \t\r\n{\"html\" : \"a\" , \"source_url\" : \"u\" } ", R"({"html":"a","source_url":"u","source_title":null})"},
        // Escapes are decoded; the writer escapes only what JSON requires.
        {R"({"html":"a\u00e9\ud83d\ude00\n\t\/\"\\\u0001"})",
         "{\"html\":\"a\xc3\xa9\xf0\x9f\x98\x80\\n\\t/\\\"\\\\\\u0001\",\"source_url\":null,\"source_title\":null}"},
        {"{\"html\":\"\xe6\x97\xa5\xe6\x9c\xac\"}", "{\"html\":\"\xe6\x97\xa5\xe6\x9c\xac\",\"source_url\":null,\"source_title\":null}"},
        // Names are matched byte for byte.
        {R"({"html":"a","HTML":5,"source_url ":7})", R"({"html":"a","source_url":null,"source_title":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = parse_extract_payload(c.body);
        // ASSERT stops a refused case before std::get<ExtractPayload> would throw, and it prints
        // the fault's description to show why.
        ASSERT_TRUE(std::holds_alternative<ExtractPayload>(r)) << std::get<PayloadFault>(r).description;
        EXPECT_EQ(write_payload_json(std::get<ExtractPayload>(r)), c.emitted);
    }
}

// A body the reader must refuse, with the fault kind and the description it must produce word for
// word.
struct Refused {
    std::string body;
    Kind kind;
    std::string description;
};

TEST(PayloadReader, RefusedBodiesNameTheFaultAndWhere) {
    const std::vector<Refused> cases = {
        {"", Kind::Syntax, "EOF while parsing a value at line 1 column 0"},
        {"   ", Kind::Syntax, "EOF while parsing a value at line 1 column 3"},
        {"<html>", Kind::Syntax, "expected value at line 1 column 1"},
        {"{}", Kind::Data, "missing field `html` at line 1 column 2"},
        {"{\n\"a\": 1\n}", Kind::Data, "missing field `html` at line 3 column 1"},
        {R"({"html":5})", Kind::Data, "html: invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"html":null})", Kind::Data, "html: invalid type: null, expected a string at line 1 column 12"},
        {R"({"html":[1]})", Kind::Data, "html: invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"html":{}})", Kind::Data, "html: invalid type: map, expected a string at line 1 column 8"},
        {R"({"html":true})", Kind::Data, "html: invalid type: boolean `true`, expected a string at line 1 column 12"},
        {R"({"html":1.5})", Kind::Data, "html: invalid type: floating point `1.5`, expected a string at line 1 column 11"},
        {R"({"html":"x","source_url":7})", Kind::Data,
         "source_url: invalid type: integer `7`, expected a string at line 1 column 26"},
        {R"({"html":"a","html":"b"})", Kind::Data, "duplicate field `html` at line 1 column 18"},
        {R"({"source_url":null,"html":"a","source_url":"u"})", Kind::Data,
         "duplicate field `source_url` at line 1 column 42"},
        {R"(["a",null])", Kind::Data, "invalid length 2, expected struct ExtractPayload with 3 elements at line 1 column 10"},
        {"[]", Kind::Data, "invalid length 0, expected struct ExtractPayload with 3 elements at line 1 column 2"},
        {R"([1,null,null])", Kind::Data, "[0]: invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"(["a",null,false])", Kind::Data, "[2]: invalid type: boolean `false`, expected a string at line 1 column 15"},
        {R"(["a",null,null,null])", Kind::Syntax, "trailing characters at line 1 column 16"},
        // One value only: anything but whitespace after it is a syntax fault.
        {R"({"html":"a"}xyz)", Kind::Syntax, "trailing characters at line 1 column 13"},
        {R"({"html":"a"} {"html":"b"})", Kind::Syntax, "trailing characters at line 1 column 14"},
        {"[\"a\",null,null]\n\n]", Kind::Syntax, "trailing characters at line 3 column 1"},
        {R"({"html":"a"},)", Kind::Syntax, "trailing characters at line 1 column 13"},
        // A fault of the value itself comes first.
        {R"({"html":5} x)", Kind::Data, "html: invalid type: integer `5`, expected a string at line 1 column 9"},
        {"5", Kind::Data, "invalid type: integer `5`, expected struct ExtractPayload at line 1 column 1"},
        {"-12", Kind::Data, "invalid type: integer `-12`, expected struct ExtractPayload at line 1 column 3"},
        {"1e20", Kind::Data, "invalid type: floating point `1e20`, expected struct ExtractPayload at line 1 column 4"},
        {R"("x\"y")", Kind::Data, R"(invalid type: string "x\"y", expected struct ExtractPayload at line 1 column 6)"},
        {"null", Kind::Data, "invalid type: null, expected struct ExtractPayload at line 1 column 4"},
        {R"({"html":"a")", Kind::Syntax, "EOF while parsing an object at line 1 column 11"},
        {R"({"html":"a)", Kind::Syntax, "html: EOF while parsing a string at line 1 column 10"},
        {R"({"html":"a",})", Kind::Syntax, "trailing comma at line 1 column 13"},
        {R"({"html":"a" "b"})", Kind::Syntax, "expected `,` or `}` at line 1 column 13"},
        {R"({"html" "a"})", Kind::Syntax, "expected `:` at line 1 column 9"},
        {R"({html:"a"})", Kind::Syntax, "key must be a string at line 1 column 2"},
        {R"({"html":"a\x"})", Kind::Syntax, "html: invalid escape at line 1 column 12"},
        {"{\"html\":\"a\nb\"}", Kind::Syntax,
         "html: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"html":"\ud800"})", Kind::Syntax, "html: unexpected end of hex escape at line 1 column 16"},
        {"{\"html\":\"\xff\"}", Kind::Syntax, "html: invalid unicode code point at line 1 column 11"},
        {R"({"html":"a","x":[1,}])", Kind::Syntax, "x: expected value at line 1 column 20"},
        {R"({"html":"a","x":nul})", Kind::Syntax, "x: expected ident at line 1 column 20"},
        {R"({"html":"a","x":01})", Kind::Syntax, "x: invalid number at line 1 column 18"},
        {R"({"html":"a","x":1e999})", Kind::Syntax, "x: number out of range at line 1 column 21"},
    };
    // Every refusal must match both kind and text exactly, so any change to wording or positions
    // shows up here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto r = parse_extract_payload(c.body);
        ASSERT_TRUE(std::holds_alternative<PayloadFault>(r));
        const auto& f = std::get<PayloadFault>(r);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.description, c.description);
    }
}

// Puts `depth` nested empty arrays under the unknown member x. The payload object adds one more
// level, so nested(2) is {"html":"a","x":[[]]} and is three levels deep.
std::string nested(int depth) {
    return R"({"html":"a","x":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + "}";
}

// The prefix {"html":"a","x": is 16 characters long. With 127 arrays, the 127th '[' sits at column
// 16 + 127 = 143, and that is where the limit trips, with the x: path.
TEST(PayloadReader, NestingIsCapped) {
    // The payload object is one level; 126 more fit, the 127th is refused.
    EXPECT_TRUE(std::holds_alternative<ExtractPayload>(parse_extract_payload(nested(kMaxJsonDepth - 1))));
    auto r = parse_extract_payload(nested(kMaxJsonDepth));
    ASSERT_TRUE(std::holds_alternative<PayloadFault>(r));
    EXPECT_EQ(std::get<PayloadFault>(r).kind, Kind::Syntax);
    EXPECT_EQ(std::get<PayloadFault>(r).description,
              "x: recursion limit exceeded at line 1 column " + std::to_string(16 + kMaxJsonDepth));
    // Far deeper input fails the same way, without exhausting the stack.
    auto deep = parse_extract_payload(nested(1'000'000));
    // A million-deep input is refused in the same way, so descent stops at the cap rather than
    // following the input down.
    ASSERT_TRUE(std::holds_alternative<PayloadFault>(deep));
}

// Round trip: html holds an embedded NUL, a control byte, a quote, a backslash and bytes above
// 0x7F. The writer must escape each so that the reader restores the same bytes, and the absent
// source_title must come back absent.
TEST(PayloadReader, WrittenPayloadReadsBackTheSame) {
    // The explicit length of 8 keeps the NUL and the bytes after it, which the literal alone would
    // cut off.
    ExtractPayload p{std::string("a\0b\x1f\"\\\xc3\xa9", 8), std::string("u"), std::nullopt};
    auto r = parse_extract_payload(write_payload_json(p));
    ASSERT_TRUE(std::holds_alternative<ExtractPayload>(r));
    const auto& back = std::get<ExtractPayload>(r);
    EXPECT_EQ(back.html, p.html);
    EXPECT_EQ(back.source_url, p.source_url);
    EXPECT_EQ(back.source_title, p.source_title);
}

}  // namespace
}  // namespace kavri::bridge

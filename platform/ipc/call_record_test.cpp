/*
 * Checks how read_call_record sorts texts into dropped, rejected and dispatched records, what a
 * Call carries, and how base64_decode handles the standard vectors and malformed inputs. A
 * table-driven suite reads each case's text against one fixed key, then compares the kind and, for
 * rejections, a fragment of the error. Separate tests check the command name, the argument object
 * or decoded bytes, and which name a rejection keeps.
 */
#include "ipc/call_record.h"

#include <gtest/gtest.h>

#include <string>

using kavri::ipc::base64_decode;
using kavri::ipc::CallRecord;
using kavri::ipc::read_call_record;
using Kind = CallRecord::Kind;

namespace {

// Twenty characters, the length of a real Z85 key, so the length check behaves as it does with a
// drawn key.
const std::string kKey = "0123456789abcdefghij";

// A record with this run's key and the given members (JSON object text without braces).
std::string keyed(const std::string& members) {
    // For members "cmd":1 this gives {"key":"<kKey>","cmd":1}; empty members give only the key
    // member, with no stray comma.
    return "{\"key\":\"" + kKey + "\"" + (members.empty() ? "" : "," + members) + "}";
}

struct RecordCase {
    const char* name;
    std::string text;
    Kind kind;
    const char* error_part;  // Rejected: a part of the error text
};

class ReadCallRecord : public ::testing::TestWithParam<RecordCase> {};

// ASSERT_NO_THROW guards the header's promise that no input throws; for kinds other than Rejected
// the error must stay empty.
TEST_P(ReadCallRecord, SortsRecords) {
    const auto& c = GetParam();
    CallRecord r;
    ASSERT_NO_THROW(r = read_call_record(c.text, kKey));
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == Kind::Rejected) {
        EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
    } else {
        EXPECT_EQ(r.error, "");
    }
}

// The lambda turns each case's name into the test name, so a failure reads like
// Records/ReadCallRecord.CmdNull. KeyOneCharShort pairs a wrong-length key with a bad `cmd` to
// show the key check runs first, and AppCommandArgsNotAnObject shows that the map check applies
// only to plugin: commands.
INSTANTIATE_TEST_SUITE_P(
    Records, ReadCallRecord,
    ::testing::Values(
        // Not this run's record: dropped unanswered.
        RecordCase{"NotJson", "{\"key\":", Kind::Dropped, nullptr},
        RecordCase{"Array", "[\"" + kKey + "\",\"get_platform\"]", Kind::Dropped, nullptr},
        RecordCase{"Number", "1", Kind::Dropped, nullptr},
        RecordCase{"NoKey", "{\"cmd\":\"get_platform\"}", Kind::Dropped, nullptr},
        RecordCase{"KeyNotAString", "{\"key\":1,\"cmd\":\"get_platform\"}", Kind::Dropped, nullptr},
        RecordCase{"OtherKey", "{\"key\":\"AAAAAAAAAAAAAAAAAAAA\",\"cmd\":\"get_platform\"}", Kind::Dropped, nullptr},
        RecordCase{"KeyOneCharShort", "{\"key\":\"" + kKey.substr(1) + "\",\"cmd\":1}", Kind::Dropped, nullptr},
        // This run's key, but malformed: answered with what is wrong.
        RecordCase{"NoCmd", keyed("\"args\":{}"), Kind::Rejected, "missing `cmd`"},
        RecordCase{"CmdNumber", keyed("\"cmd\":1"), Kind::Rejected, "`cmd`: invalid type: integer `1`, expected a string"},
        RecordCase{"CmdNull", keyed("\"cmd\":null"), Kind::Rejected, "`cmd`: invalid type: null"},
        RecordCase{"CmdObject", keyed("\"cmd\":{\"a\":1}"), Kind::Rejected, "`cmd`: invalid type: map"},
        RecordCase{"CmdArray", keyed("\"cmd\":[\"get_platform\"]"), Kind::Rejected, "`cmd`: invalid type: sequence"},
        RecordCase{"BytesNumber", keyed("\"cmd\":\"x\",\"bytes\":5"), Kind::Rejected, "`bytes` of command `x`: invalid type: integer `5`"},
        RecordCase{"BytesNotBase64", keyed("\"cmd\":\"x\",\"bytes\":\"ab$d\""), Kind::Rejected, "is not base64"},
        RecordCase{"PluginArgsNumber", keyed("\"cmd\":\"plugin:event|listen\",\"args\":5"), Kind::Rejected,
                   "invalid args for command `plugin:event|listen`: invalid type: integer `5`, expected a map"},
        RecordCase{"PluginArgsArray", keyed("\"cmd\":\"plugin:sql|execute\",\"args\":[1]"), Kind::Rejected,
                   "invalid type: sequence, expected a map"},
        RecordCase{"PluginArgsString", keyed("\"cmd\":\"plugin:app|name\",\"args\":\"x\""), Kind::Rejected,
                   "invalid type: string \"x\", expected a map"},
        // Well-formed calls.
        RecordCase{"Plain", keyed("\"cmd\":\"get_platform\",\"args\":{}"), Kind::Call, nullptr},
        RecordCase{"NoArgs", keyed("\"cmd\":\"get_platform\""), Kind::Call, nullptr},
        RecordCase{"NullArgs", keyed("\"cmd\":\"plugin:app|name\",\"args\":null"), Kind::Call, nullptr},
        RecordCase{"AppCommandArgsNotAnObject", keyed("\"cmd\":\"get_secret\",\"args\":[1]"), Kind::Call, nullptr},
        RecordCase{"Bytes", keyed("\"cmd\":\"plugin:fs|write_file\",\"bytes\":\"AAEC\""), Kind::Call, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The argument object arrives unchanged; with bytes, args is null and bytes holds the decoded
// data, "AP8Q" giving 0x00 0xFF 0x10; null args arrive as an empty object.
TEST(ReadCallRecord, CarriesNameAndArgumentsOrBytes) {
    const CallRecord args = read_call_record(keyed(R"("cmd":"get_secret","args":{"key":"k","n":[1,2]})"), kKey);
    ASSERT_EQ(args.kind, Kind::Call);
    EXPECT_EQ(args.call.command, "get_secret");
    EXPECT_EQ(args.call.args, nlohmann::json::parse(R"({"key":"k","n":[1,2]})"));
    EXPECT_FALSE(args.call.bytes);

    const CallRecord none = read_call_record(keyed(R"("cmd":"plugin:app|name","args":null)"), kKey);
    EXPECT_EQ(none.call.args, nlohmann::json::object());

    const CallRecord bytes = read_call_record(keyed(R"("cmd":"plugin:fs|write_file","bytes":"AP8Q")"), kKey);
    ASSERT_EQ(bytes.kind, Kind::Call);
    EXPECT_EQ(bytes.call.bytes, std::string("\x00\xff\x10", 3));
    EXPECT_TRUE(bytes.call.args.is_null());

    // Arguments that are not an object reach the application's commands, whose argument
    // decoding names the problem.
    const CallRecord list = read_call_record(keyed(R"("cmd":"get_secret","args":[1])"), kKey);
    // Non-object args for an application command are passed on, and string_arg then reports the
    // key as missing rather than naming a type.
    EXPECT_EQ(kavri::ipc::string_arg("get_secret", "key", list.call).error,
              "invalid args `key` for command `get_secret`: command get_secret missing required key key");
}

// A string `cmd` is kept on the rejection even when args are bad; a `cmd` of the wrong type leaves
// the name empty.
TEST(ReadCallRecord, RejectionKeepsTheNameWhenReadable) {
    EXPECT_EQ(read_call_record(keyed(R"("cmd":"plugin:sql|load","args":7)"), kKey).call.command, "plugin:sql|load");
    EXPECT_EQ(read_call_record(keyed(R"("cmd":7)"), kKey).call.command, "");
}

TEST(Base64, DecodesTheStandardVectors) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"}, {"Zm9vYg", "foob"},
    };
    for (const auto& [in, out] : vectors) EXPECT_EQ(base64_decode(in), std::string(out)) << in;
    // Refused in turn: one character, five characters (one left over), '!', a padded length not
    // divisible by 4, a third '=', a blank, and the URL-safe '-' and '_'.
    for (const char* bad : {"Z", "Zm9vY", "Zm9v!", "Zg=", "Z===", "Zm 9v", "Zm-_"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

}  // namespace

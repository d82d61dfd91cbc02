/*
 * Turns one posted text into a CallRecord in three tiers. Text that is not a JSON object carrying
 * this run's key is dropped with no reply. A keyed record with a bad `cmd`, `bytes` or plugin
 * `args` becomes a Rejected record with an error text. Anything else becomes a Call. The base64
 * decoder serves the `bytes` form, which carries raw data in place of the argument object.
 */
#include "ipc/call_record.h"

#include "ipc/channel_key.h"

namespace kavri::ipc {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// Builds a Rejected record; command is empty when `cmd` itself was unreadable, and otherwise keeps
// the name so the answer can still be tied to it.
CallRecord rejected(std::string command, std::string error) {
    CallRecord r;
    r.kind = CallRecord::Kind::Rejected;
    r.call.command = std::move(command);
    r.error = std::move(error);
    return r;
}

// Maps one character of the standard alphabet to its 6-bit value; -1 marks anything else,
// including '=' and the URL-safe '-' and '_'.
int base64_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
    std::size_t end = text.size();
    std::size_t padding = 0;
    // Strips at most two trailing '='; a third stays in place and later fails as a non-alphabet
    // character, so "Z===" is refused.
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    // Padding is accepted only when the whole text is a multiple of 4 long, so "Zg==" passes while
    // "Zg=" does not; unpadded text of other lengths is judged on the next line.
    if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
    // One leftover character holds only 6 bits, less than a byte; 2 or 3 leftover characters give
    // 1 or 2 bytes.
    if (end % 4 == 1) return std::nullopt;
    std::string out;
    out.reserve(end / 4 * 3 + 2);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < end; ++i) {
        const int v = base64_value(static_cast<unsigned char>(text[i]));
        if (v < 0) return std::nullopt;
        // A byte is emitted each time 8 bits are pending. For "Zg": Z=25 and g=32 give
        // (25<<6|32)>>4 = 0x66, which is 'f', and the last 4 bits stay unused.
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // Leftover bits of the last group must be zero in a canonical encoding; they are
    // ignored here, as browsers' decoders do.
    return out;
}

CallRecord read_call_record(std::string_view text, std::string_view run_key) {
    CallRecord r;
    // Parsing with exceptions off yields a discarded value for bad text, and that is not an
    // object, so unreadable input is dropped here without throwing.
    nlohmann::json msg = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!msg.is_object()) return r;
    const auto key = msg.find("key");
    // The key is checked before any other member is read, so a record without this run's key gets
    // no answer at all, not even an error.
    if (key == msg.end() || !key->is_string() || !channel_key_matches(run_key, key->get_ref<const std::string&>()))
        return r;

    // From here on the record carries this run's key: it is answered, whatever it holds.
    const auto cmd = msg.find("cmd");
    if (cmd == msg.end()) return rejected({}, "invalid command call: missing `cmd`");
    if (!cmd->is_string())
        return rejected({}, "invalid command call: `cmd`: invalid type: " + json_kind(*cmd) + ", expected a string");
    std::string command = cmd->get<std::string>();

    // When `bytes` is present it wins over `args`, which is then left null.
    if (const auto bytes = msg.find("bytes"); bytes != msg.end()) {
        if (!bytes->is_string())
            return rejected(command, "invalid command call: `bytes` of command `" + command + "`: invalid type: " +
                                         json_kind(*bytes) + ", expected a base64 string");
        auto decoded = base64_decode(bytes->get_ref<const std::string&>());
        if (!decoded) return rejected(command, "invalid command call: `bytes` of command `" + command + "` is not base64");
        r.call.bytes = std::move(decoded);
        r.call.args = nullptr;
    } else if (const auto args = msg.find("args"); args != msg.end() && !args->is_null()) {
        // The application's commands report arguments that are not an object themselves
        // (as a missing key); the facilities expect an object and are not handed anything else.
        if (!args->is_object() && command.compare(0, kPluginPrefix.size(), kPluginPrefix) == 0)
            return rejected(command, "invalid args for command `" + command + "`: invalid type: " + json_kind(*args) +
                                         ", expected a map");
        r.call.args = std::move(*args);
    } else {
        // A missing or null `args` becomes an empty object rather than null.
        r.call.args = nlohmann::json::object();
    }
    // Kind is set only after every check has passed; every earlier return leaves Dropped or
    // Rejected.
    r.kind = CallRecord::Kind::Call;
    r.call.command = std::move(command);
    return r;
}

}  // namespace kavri::ipc

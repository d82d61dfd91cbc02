// Whole command-channel records, well-formed or not, carrying this run's key or not:
// reading one never throws, a record without the run's key is never answered, and a
// record with it is answered exactly once by the host's own routing, either at once with
// a clear error or by the command it names (the application's commands behind the real
// permission table and the host's core services; the secret commands stop before the
// keyring).
//
// Input: one byte choosing how the record is put together, one byte choosing a command
// name, then a JSON text (or, when it does not read as JSON, a string).
#include "dispatcher.h"
#include "ipc/call_record.h"
#include "permissions.h"
#include "webview/host_core.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kKey = "rq)ZJ8Uu0Hm&2Mv3+T=w";

constexpr std::string_view kCommands[] = {
    "get_platform", "set_secret", "get_secret", "delete_secret", "export_pdf", "export_docx",
    "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
    "plugin:app|name", "plugin:app|version", "plugin:sql|load", "no_such_command", "",
};

void check(bool ok) {
    if (!ok) std::abort();
}

bool is_secret_command(std::string_view c) { return c == "set_secret" || c == "get_secret" || c == "delete_secret"; }

// The host's routing as the program builds it, with this run's key.
kavri::platform::HostCore& host() {
    using namespace kavri;
    static const unsigned char page[] = {0};
    static const platform::EmbeddedFile files[] = {{"/index.html", page}};
    static const std::unique_ptr<platform::HostCore> core = [] {
        platform::HostContext ctx;
        ctx.identity = {"Kavri", "1.0.0", "com.kavri.app", ""};
        ctx.files = files;
        ctx.permissions = config::check_permission;
        platform::Builder::State state;
        state.key = std::string(kKey);
        state.handler = [](ipc::CommandCall call) {
            if (!is_secret_command(call.command)) return shell::invoke_handler(std::move(call));
            // Argument decoding only: the keyring is not the subject here.
            const auto r = ipc::string_arg(call.command, "key", call);
            check(r.value.has_value() == r.error.empty());
            call.reply.resolve(nullptr);
            return true;
        };
        return std::get<std::unique_ptr<platform::HostCore>>(platform::HostCore::create(std::move(state), std::move(ctx)));
    }();
    return *core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned shape = data[0] % 6;
    const std::string_view name = kCommands[data[1] % std::size(kCommands)];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    nlohmann::json value = nlohmann::json::parse(rest, nullptr, false);
    if (value.is_discarded()) value = rest;

    nlohmann::json record;
    std::string text;
    bool has_key = true;
    switch (shape) {
        case 0: record = {{"key", kKey}, {"cmd", value}}; break;
        case 1: record = {{"key", kKey}, {"cmd", name}, {"args", value}}; break;
        case 2: record = {{"key", kKey}, {"cmd", name}, {"bytes", value}}; break;
        case 3:  // the value's own members, with the key laid over them
            record = value.is_object() ? value : nlohmann::json::object({{"args", value}});
            record["key"] = kKey;
            break;
        case 4:  // the value as the whole record: it carries the key only by chance
            record = value;
            has_key = value.is_object() && value.contains("key") && value["key"] == std::string(kKey);
            break;
        default:  // a wrong key
            record = {{"key", std::string(kKey.substr(1)) + "x"}, {"cmd", name}, {"args", value}};
            has_key = false;
            break;
    }
    text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    kavri::ipc::CallRecord r = kavri::ipc::read_call_record(text, kKey);
    using Kind = kavri::ipc::CallRecord::Kind;
    if (!has_key) {
        check(r.kind == Kind::Dropped);
        return 0;
    }
    check(r.kind != Kind::Dropped);
    if (r.kind == Kind::Rejected) check(!r.error.empty());
    else check(r.call.bytes.has_value() || r.call.args.is_object() || r.call.command.rfind("plugin:", 0) != 0);
    int answers = 0;
    kavri::ipc::Reply reply([&](bool, std::string json) {
        ++answers;
        check(!nlohmann::json::parse(json, nullptr, false).is_discarded());
    });
    host().answer(std::move(r), std::move(reply), true, [](const std::string&, std::string payload_json) {
        check(!nlohmann::json::parse(payload_json, nullptr, false).is_discarded());
    });
    check(answers == 1);
    return 0;
}

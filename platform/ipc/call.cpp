#include "ipc/call.h"

#include <atomic>

namespace kavri::ipc {

struct Reply::State {
    Sink sink;
    std::atomic<bool> answered{false};
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Reply::resolve(const nlohmann::json& value) const {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink(true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reply::reject(const nlohmann::json& value) const {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink(false, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reply::resolve_raw(std::string json) const {
    if (!state_ || state_->answered.exchange(true)) return;
    if (state_->sink) state_->sink(true, std::move(json));
}

bool Reply::answered() const { return state_ && state_->answered.load(); }

std::string json_kind(const nlohmann::json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
            return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case nlohmann::json::value_t::string:
            return "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        case nlohmann::json::value_t::array: return "sequence";
        case nlohmann::json::value_t::object: return "map";
        case nlohmann::json::value_t::binary: return "byte array";
        default: return "value";
    }
}

ArgResult string_arg(std::string_view command, std::string_view key, const CommandCall& call) {
    auto fail = [&](const std::string& cause) {
        return ArgResult{std::nullopt, "invalid args `" + std::string(key) + "` for command `" +
                                           std::string(command) + "`: " + cause};
    };
    if (call.bytes) {
        return fail("command " + std::string(command) + " expected a value for key " + std::string(key) +
                    " but the IPC call used a bytes payload");
    }
    if (!call.args.is_object() || !call.args.contains(key)) {
        return fail("command " + std::string(command) + " missing required key " + std::string(key));
    }
    const auto& v = call.args.at(std::string(key));
    if (!v.is_string()) return fail("invalid type: " + json_kind(v) + ", expected a string");
    return ArgResult{v.get<std::string>(), {}};
}

}  // namespace kavri::ipc

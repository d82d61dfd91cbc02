#pragma once
// One command call from the page and the means to answer it exactly once.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::ipc {

// Answers one call. Copies share one state: the first resolve or reject wins and
// every later answer is ignored, so a call is never answered twice. Safe to use
// from any thread; the sink decides how the answer reaches the page.
class Reply {
public:
    // ok = true resolves, false rejects; json is the answer as JSON text.
    using Sink = std::function<void(bool ok, std::string json)>;

    Reply() = default;
    explicit Reply(Sink sink);

    // Text that is not valid UTF-8 is sent with U+FFFD in place of the bad bytes.
    void resolve(const nlohmann::json& value) const;
    void reject(const nlohmann::json& value) const;
    // Resolves with JSON text that is already serialised (keeps member order, e.g. of
    // nlohmann::ordered_json); json must be valid JSON.
    void resolve_raw(std::string json) const;
    // Rejects with a JSON string holding text.
    void reject_text(std::string_view text) const { reject(nlohmann::json(std::string(text))); }
    // True once an answer was given.
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// A call as the page sent it: a name, and either a JSON argument object or raw bytes.
struct CommandCall {
    std::string command;                 // e.g. "get_secret" or "plugin:sql|load"
    nlohmann::json args;                 // the argument object (null when bytes are sent)
    std::optional<std::string> bytes;    // raw body of a bytes payload, when the page sent one
    std::string window_label = "main";   // the window the call came from
    Reply reply;
};

// The kind of a JSON value as the reader names it in "invalid type: ..." messages,
// e.g. "integer `1`", "map", "null".
std::string json_kind(const nlohmann::json& v);

// Reads one string argument the way every command decodes its arguments.
// Returns the text, or the error text the call is rejected with.
struct ArgResult {
    std::optional<std::string> value;
    std::string error;
};
ArgResult string_arg(std::string_view command, std::string_view key, const CommandCall& call);

}  // namespace kavri::ipc

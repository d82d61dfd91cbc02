#pragma once
// Reading one script message of the command channel: a JSON text
// {key, cmd, args} or {key, cmd, bytes} that the page posts for every call.

#include "ipc/call.h"

#include <optional>
#include <string>
#include <string_view>

namespace kavri::ipc {

struct CallRecord {
    enum class Kind {
        Dropped,   // not a record of this run (unreadable, not an object, wrong or missing key): left unanswered
        Rejected,  // this run's key but a malformed record: answered with `error`
        Call,      // a call to dispatch
    };
    Kind kind = Kind::Dropped;
    std::string error;  // Rejected: the text the call is rejected with
    // Call: the name and either the argument object or the raw bytes. Rejected: the
    // name when it was readable. The reply and window label are the host's to set.
    CommandCall call;
};

// Reads one message against the run's key. Never throws on any input.
CallRecord read_call_record(std::string_view text, std::string_view run_key);

// Standard base64 (RFC 4648, "=" padding optional); nothing when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace kavri::ipc

#pragma once
// Routing for both HTTP versions: the Host check, the cross-origin policy, 404 and 405,
// and the two routes. A transport asks `begin` on the request head and, when that asks
// for the body, reads it (at most kMaxBodyBytes) and asks `finish`.

#include "bridge.h"
#include "http_message.h"
#include "routes.h"

#include <cstdint>
#include <optional>

namespace kavri::bridge {

class Router {
public:
    // `port` is the one the listener is bound to; the Host check expects it.
    Router(BridgeState state, std::uint16_t port);

    // The reply, or nullopt when the request is POST /extract with a JSON body to read.
    std::optional<Response> begin(const RequestHead& head) const;
    // The reply to POST /extract once its body has been read (or failed to be).
    Response finish(const RequestHead& head, const BodyOutcome& body) const;

    // Whether a Host (or :authority) names this server: "127.0.0.1:<port>" or
    // "localhost:<port>". Anything else may be a web page that rebound its own name
    // to the loopback address.
    bool host_allowed(const RequestHead& head) const;

private:
    BridgeState state_;
    std::uint16_t port_;
};

}  // namespace kavri::bridge

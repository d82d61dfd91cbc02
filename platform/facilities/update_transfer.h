#pragma once
// HTTPS transfers of the updater: certificates and host names always checked, redirects
// only to https addresses, bodies streamed to a callback.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavri::platform::facilities {

class UpdateTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct UpdateTransfer {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string ca_file;  // extra trusted certificate authorities (test builds); empty = the system's
    std::uint64_t max_body = 0;
    // Called once before the first body byte of a 2xx answer, with the announced length.
    std::function<void(std::optional<std::uint64_t>)> on_start;
    // Called per received chunk of a 2xx answer.
    std::function<void(std::string_view)> on_chunk;
};

// Runs the transfer; answers the final status. Throws UpdateTransferError when the
// address is not https, the connection or TLS check fails, or the body exceeds max_body.
long run_update_transfer(const UpdateTransfer& transfer);

}  // namespace kavri::platform::facilities

#pragma once
// One accepted connection: HTTP/2 when it opens with the HTTP/2 connection preface,
// HTTP/1.1 otherwise.

#include "router.h"

#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>

namespace kavri::bridge {

using tcp_socket = boost::asio::ip::tcp::socket;

// Largest request head (request line or pseudo-headers and all header fields), in bytes.
inline constexpr std::size_t kMaxHeaderBytes = 32 * 1024;
// Most HTTP/2 streams open at once on one connection.
inline constexpr std::uint32_t kMaxConcurrentStreams = 100;

// Most request bytes read and dropped after a final reply went out early; past this the
// HTTP/1.1 connection is cut and an HTTP/2 stream is reset.
inline constexpr std::size_t kMaxLingerBytes = 4 * 1024 * 1024;

// The 24 bytes an HTTP/2 client with prior knowledge sends first.
inline constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

// Looks at the first bytes and hands the connection to one of the two below.
void serve_connection(tcp_socket socket, std::shared_ptr<const Router> router);
// `initial` holds bytes already read from the socket.
void serve_http1(tcp_socket socket, std::shared_ptr<const Router> router, std::string initial);
void serve_http2(tcp_socket socket, std::shared_ptr<const Router> router, std::string initial);

}  // namespace kavri::bridge

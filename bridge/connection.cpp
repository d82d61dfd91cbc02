/*
 * Decides each accepted connection's protocol from its first bytes: a ProtocolSniffer reads at
 * most the 24 preface bytes, and the connection goes to serve_http1 at the first byte that differs
 * or to serve_http2 once all 24 match. The bytes read are passed on, so no request byte is lost.
 */
#include "connection.h"

#include <array>

namespace kavri::bridge {

namespace {

// Reads until the bytes either differ from the HTTP/2 preface or make it up whole.
class ProtocolSniffer : public std::enable_shared_from_this<ProtocolSniffer> {
public:
    ProtocolSniffer(tcp_socket socket, std::shared_ptr<const Router> router)
        : socket_(std::move(socket)), router_(std::move(router)) {}

    // Each read asks only for the preface bytes still missing, so nothing past the preface is
    // taken from the socket; after 10 matching bytes the next read asks for at most 14. The
    // lambda's shared_ptr keeps the sniffer alive until its callback.
    void read() {
        socket_.async_read_some(boost::asio::buffer(chunk_.data(), kHttp2Preface.size() - seen_.size()),
                                [self = shared_from_this()](boost::system::error_code ec, std::size_t n) {
                                    self->on_read(ec, n);
                                });
    }

private:
    void on_read(boost::system::error_code ec, std::size_t n) {
        if (ec) return;  // closed before saying anything; nothing to answer
        seen_.append(chunk_.data(), n);
        // A request line such as "GET / HTTP/1.1" already differs at its first byte ('G' against
        // 'P').
        if (kHttp2Preface.substr(0, seen_.size()) != seen_)
            return serve_http1(std::move(socket_), std::move(router_), std::move(seen_));
        // The full preface went into `seen_`, so it is handed on for nghttp2 to read.
        if (seen_.size() == kHttp2Preface.size())
            return serve_http2(std::move(socket_), std::move(router_), std::move(seen_));
        read();
    }

    tcp_socket socket_;
    std::shared_ptr<const Router> router_;
    std::array<char, 24> chunk_{};
    std::string seen_;
};

}  // namespace

void serve_connection(tcp_socket socket, std::shared_ptr<const Router> router) {
    std::make_shared<ProtocolSniffer>(std::move(socket), std::move(router))->read();
}

}  // namespace kavri::bridge

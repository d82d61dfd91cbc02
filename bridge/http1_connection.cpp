// HTTP/1.1 on one connection, with Boost.Beast. Requests are served one after the other;
// a request whose body was not read ends the connection after its reply.

#include "connection.h"
#include "cors.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <chrono>
#include <limits>
#include <optional>

namespace kavri::bridge {

namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;

bool iequals(std::string_view a, std::string_view b) {
    return beast::iequals(beast::string_view(a.data(), a.size()), beast::string_view(b.data(), b.size()));
}

class Http1Connection : public std::enable_shared_from_this<Http1Connection> {
public:
    Http1Connection(tcp_socket socket, std::shared_ptr<const Router> router)
        : stream_(std::move(socket)), router_(std::move(router)) {}

    void start(const std::string& initial) {
        auto n = boost::asio::buffer_copy(buffer_.prepare(initial.size()), boost::asio::buffer(initial));
        buffer_.commit(n);
        read_head();
    }

private:
    void read_head() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(kMaxHeaderBytes));
        // The body is counted as it arrives (see on_body), not judged by its declared length.
        // (Boost 1.74 takes boost::none for "no limit" as a limit below every length.)
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_head(ec); });
    }

    void on_head(beast::error_code ec) {
        // Body bytes that came with the head wait in the buffer until the body is read.
        if (ec == http::error::need_buffer) ec = {};
        if (ec == http::error::end_of_stream || ec == boost::asio::error::eof ||
            ec == boost::asio::error::connection_reset || ec == boost::asio::error::operation_aborted)
            return close();
        if (ec == http::error::header_limit) return reply_and_close(431);
        if (ec) return reply_and_close(400);

        const auto& req = parser_->get();
        head_ = RequestHead{};
        head_.method = std::string(req.method_string());
        head_.target = std::string(req.target());
        head_.host_count = 0;
        for (const auto& field : req) {
            head_.headers.push_back({std::string(field.name_string()), std::string(field.value())});
            if (field.name() == http::field::host) {
                ++head_.host_count;
                head_.authority = std::string(field.value());
            }
        }
        keep_alive_ = req.keep_alive();
        version_ = req.version();

        if (auto reply = router_->begin(head_)) {
            // An unread body would be taken for the next request: end the connection instead.
            if (!parser_->is_done()) keep_alive_ = false;
            // A request for another host name gets nothing more on this connection.
            if (reply->status == 421) keep_alive_ = false;
            return send(std::move(*reply));
        }
        body_.clear();
        auto expect = find_header(head_.headers, "expect");
        if (expect && iequals(*expect, "100-continue") && !parser_->is_done()) {
            continue_.emplace(http::status::continue_, version_);
            http::async_write(stream_, *continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                self->read_body();
            });
            return;
        }
        read_body();
    }

    void read_body() {
        if (parser_->is_done()) return finish_body({BodyOutcome::Kind::Complete, std::move(body_), {}});
        auto& body = parser_->get().body();
        body.data = chunk_.data();
        body.size = chunk_.size();
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
    }

    void on_body(beast::error_code ec) {
        if (ec == http::error::need_buffer) ec = {};
        std::size_t got = chunk_.size() - parser_->get().body().size;
        if (body_.size() + got > kMaxBodyBytes) {
            keep_alive_ = false;
            return finish_body({BodyOutcome::Kind::TooLarge, {}, {}});
        }
        body_.append(chunk_.data(), got);
        if (ec) {
            keep_alive_ = false;
            return finish_body({BodyOutcome::Kind::Failed, {}, ec.message()});
        }
        if (parser_->is_done()) return finish_body({BodyOutcome::Kind::Complete, std::move(body_), {}});
        read_body();
    }

    void finish_body(BodyOutcome outcome) { send(router_->finish(head_, outcome)); }

    void reply_and_close(unsigned status) {
        keep_alive_ = false;
        version_ = 11;
        Response r;
        r.status = status;
        add_cors_headers(RequestHead{}, r);  // the head could not be read: only the vary value
        send(std::move(r));
    }

    void send(Response reply) {
        response_.emplace();
        response_->version(version_ == 10 ? 10 : 11);
        response_->result(reply.status);
        response_->reason(reason_phrase(reply.status));
        for (auto& h : reply.headers) response_->insert(h.name, h.value);
        response_->set(http::field::content_length, std::to_string(reply.body.size()));
        if (!reply.omit_body) response_->body() = std::move(reply.body);
        response_->keep_alive(keep_alive_);
        http::async_write(stream_, *response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            if (!self->keep_alive_) return self->linger();
            self->read_head();
        });
    }

    // Ends the connection after a final reply. A client may still be sending a body we
    // did not read; closing with unread bytes would reset the connection and could destroy
    // the reply before the client reads it. So stop sending, then read and drop what
    // still comes, for a short while and a bounded number of bytes.
    void linger() {
        beast::error_code ignored;
        stream_.shutdown(tcp_socket::shutdown_send, ignored);
        linger_timer_.emplace(stream_.get_executor());
        linger_timer_->expires_after(std::chrono::seconds(2));
        linger_timer_->async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->close();
        });
        drain();
    }

    void drain() {
        stream_.async_read_some(boost::asio::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
            self->drained_ += n;
            if (ec || self->drained_ > kMaxLingerBytes) {
                if (self->linger_timer_) self->linger_timer_->cancel();
                return self->close();
            }
            self->drain();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.shutdown(tcp_socket::shutdown_send, ignored);
        stream_.close(ignored);
    }

    tcp_socket stream_;
    std::shared_ptr<const Router> router_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::buffer_body>> parser_;
    std::optional<http::response<http::empty_body>> continue_;
    std::optional<http::response<http::string_body>> response_;
    std::array<char, 64 * 1024> chunk_{};
    std::optional<boost::asio::steady_timer> linger_timer_;
    std::size_t drained_ = 0;
    RequestHead head_;
    std::string body_;
    bool keep_alive_ = true;
    unsigned version_ = 11;
};

}  // namespace

void serve_http1(tcp_socket socket, std::shared_ptr<const Router> router, std::string initial) {
    std::make_shared<Http1Connection>(std::move(socket), std::move(router))->start(initial);
}

}  // namespace kavri::bridge

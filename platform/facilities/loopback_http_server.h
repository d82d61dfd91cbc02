#pragma once
// Test helper: a small HTTP/1.1 server on 127.0.0.1 with a handler per request.

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace kavri::platform::facilities::testing {

namespace http = boost::beast::http;
using HttpReq = http::request<http::string_body>;
using HttpRes = http::response<http::string_body>;

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpRes(const HttpReq&)>;

    explicit LoopbackHttpServer(Handler handler)
        : handler_(std::move(handler)), acceptor_(io_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
        port_ = acceptor_.local_endpoint().port();
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~LoopbackHttpServer() {
        stopping_ = true;
        boost::system::error_code ec;
        // Wake the blocking accept with one last connection.
        boost::asio::ip::tcp::socket s(io_);
        s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
        thread_.join();
        // A client that keeps its connection open (a pooled keep-alive one) would hold its
        // worker in a read forever: end every open connection's reading and writing first.
        {
            std::lock_guard lock(mu_);
            for (auto& c : open_) ::shutdown(c->native_handle(), SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
    }

    unsigned short port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int connections() const { return connections_.load(); }
    std::vector<HttpReq> requests() {
        std::lock_guard lock(mu_);
        return requests_;
    }

private:
    void accept_loop() {
        for (;;) {
            boost::asio::ip::tcp::socket socket(io_);
            boost::system::error_code ec;
            acceptor_.accept(socket, ec);
            if (stopping_) return;
            if (ec) continue;
            ++connections_;
            auto held = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
            {
                std::lock_guard lock(mu_);
                open_.push_back(held);
            }
            workers_.emplace_back([this, held] {
                serve(*held);
                // Closed under the lock, so the destructor never shuts down a descriptor that
                // was closed and given to something else.
                std::lock_guard lock(mu_);
                boost::system::error_code ignored;
                held->close(ignored);
                std::erase(open_, held);
            });
        }
    }
    void serve(boost::asio::ip::tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        boost::system::error_code ec;
        for (;;) {
            HttpReq req;
            http::read(socket, buffer, req, ec);
            if (ec) return;
            {
                std::lock_guard lock(mu_);
                requests_.push_back(req);
            }
            HttpRes res = handler_(req);
            res.version(11);
            res.keep_alive(req.keep_alive());
            res.prepare_payload();
            http::write(socket, res, ec);
            if (ec || !req.keep_alive()) return;
        }
    }

    Handler handler_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::mutex mu_;
    std::vector<HttpReq> requests_;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> open_;
    std::thread thread_;
    std::vector<std::thread> workers_;
};

}  // namespace kavri::platform::facilities::testing

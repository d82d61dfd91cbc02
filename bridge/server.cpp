#include "server.h"

#include "connection.h"
#include "router.h"
#include "system/thread.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#endif

namespace kavri::bridge {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One I/O loop per thread, each with its own connections: no lock is shared between
// connections. The acceptor lives on the first loop and deals connections out in turn.
struct Server::Impl {
    using Guard = asio::executor_work_guard<asio::io_context::executor_type>;

    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<Guard> guards;
    std::unique_ptr<tcp::acceptor> acceptor;
    std::unique_ptr<asio::steady_timer> retry;
    std::shared_ptr<const Router> router;
    std::uint16_t port = 0;
    std::size_t next_loop = 0;
    std::size_t serving = 1;  // loops that have a thread; connections go only to those
    std::vector<std::thread> threads;
    std::mutex error_mutex;
    std::optional<std::string> error;

    Impl() {
        loops.push_back(std::make_unique<asio::io_context>(1));
        acceptor = std::make_unique<tcp::acceptor>(*loops[0]);
        retry = std::make_unique<asio::steady_timer>(*loops[0]);
    }

    ~Impl() {
        // Everything that lives on a loop goes before the loops themselves.
        retry.reset();
        acceptor.reset();
        guards.clear();
        for (auto& loop : loops) loop.reset();
    }

    // Makes the loops up to `n` (before any thread runs them).
    void add_loops(unsigned n) {
        while (loops.size() < n) loops.push_back(std::make_unique<asio::io_context>(1));
        for (auto& loop : loops) guards.push_back(asio::make_work_guard(*loop));
    }

    void accept() {
        asio::io_context& target = *loops[next_loop];
        next_loop = (next_loop + 1) % serving;
        acceptor->async_accept(target, [this, &target](boost::system::error_code ec, tcp::socket socket) {
            if (!ec) {
                try {
                    boost::system::error_code ignored;
                    socket.set_option(tcp::no_delay(true), ignored);
                    // The connection runs on the loop that owns its socket.
                    asio::post(target, [this, socket = std::move(socket)]() mutable {
                        serve_connection(std::move(socket), router);
                    });
                } catch (...) {
                    // This connection could not be handed over (out of memory, say): it is
                    // closed with its socket, and the next one is taken as usual.
                }
                return accept();
            }
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
            // A connection that went away before it was taken: take the next one.
            if (ec == asio::error::connection_refused || ec == asio::error::connection_reset ||
                ec == asio::error::connection_aborted)
                return accept();
            // Anything else (out of descriptors, say): wait a second and try again.
            retry->expires_after(std::chrono::seconds(1));
            retry->async_wait([this](boost::system::error_code wait_ec) {
                if (!wait_ec) accept();
            });
        });
    }

    void run_loop(asio::io_context& loop) {
        kavri::platform::begin_thread("bridge");
        run_io_loop(loop);
    }

    // Starts threads for loops first .. loops.size() - 1, in order, and stops at the first
    // one the system refuses. Returns how many started, and the refusal, if any.
    std::size_t start_threads(std::size_t first, std::string& refusal) {
        std::size_t started = 0;
        for (std::size_t i = first; i < loops.size(); ++i) {
            try {
                threads.emplace_back([this, i] { run_loop(*loops[i]); });
            } catch (const std::exception& e) {
                refusal = e.what();
                break;
            }
            ++started;
        }
        return started;
    }

    void stop_all() {
        for (auto& loop : loops) loop->stop();
    }

    void join() {
        for (auto& t : threads)
            if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
        threads.clear();
    }
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() {
    stop();
    impl_->join();
}

std::unique_ptr<Server> Server::bind(BridgeState state, std::uint16_t port, std::string& error) {
    auto impl = std::make_unique<Impl>();
    boost::system::error_code ec;
    auto& acceptor = *impl->acceptor;
    acceptor.open(tcp::v4(), ec);
#if defined(_WIN32)
    // No other socket may bind this port while we hold it, not even with SO_REUSEADDR.
    if (!ec) {
        BOOL on = TRUE;
        if (::setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                         sizeof on) == SOCKET_ERROR)
            ec = boost::system::error_code(::WSAGetLastError(), asio::error::get_system_category());
    }
#else
    // Lets a restarted program bind while old connections linger in TIME_WAIT; on Linux it
    // never lets a second listener share the port.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.non_blocking(true, ec);
    if (!ec) acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec) acceptor.listen(128, ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    impl->port = acceptor.local_endpoint(ec).port();
    impl->router = std::make_shared<const Router>(std::move(state), impl->port);
    return std::unique_ptr<Server>(new Server(std::move(impl)));
}

std::uint16_t Server::port() const { return impl_->port; }

std::optional<std::string> Server::run(unsigned threads) {
    impl_->add_loops(std::max(threads, 1u));
    // The caller's thread serves the first loop; a thread the system refuses leaves its
    // loop without connections, and the server serves on the ones it has.
    std::string refusal;
    impl_->serving = 1 + impl_->start_threads(1, refusal);
    impl_->accept();
    impl_->run_loop(*impl_->loops[0]);
    impl_->stop_all();
    impl_->join();
    std::lock_guard lock(impl_->error_mutex);
    return impl_->error;
}

std::optional<std::string> Server::start(unsigned threads) {
    impl_->add_loops(std::max(threads, 1u));
    std::string refusal;
    const std::size_t started = impl_->start_threads(0, refusal);
    if (started == 0) return "cannot start a thread: " + refusal;
    impl_->serving = started;
    // Posted to the first loop, which now has its thread.
    asio::post(*impl_->loops[0], [impl = impl_.get()] { impl->accept(); });
    return std::nullopt;
}

void Server::stop() { impl_->stop_all(); }

unsigned bridge_thread_count() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

void serve_bridge_on(BridgeState state, std::uint16_t port) {
    std::string error;
    auto server = Server::bind(std::move(state), port, error);
    if (!server) {
        std::fprintf(stderr, "[kavri] failed to bind port %u: %s\n", static_cast<unsigned>(port), error.c_str());
        return;
    }
    if (auto failure = server->run(bridge_thread_count()))
        std::fprintf(stderr, "[kavri] http server error: %s\n", failure->c_str());
}

void run_io_loop(asio::io_context& loop) {
    for (;;) {
        try {
            loop.run();
            return;  // stopped
        } catch (...) {
            // A handler failed (std::bad_alloc on a large body, say). Its objects, the
            // connection's among them, are gone with it, so that connection is closed; the
            // loop and every other connection on it run on, and nothing is reported.
        }
    }
}

void spawn_bridge_task(BridgeState state, std::uint16_t port) noexcept {
    try {
        std::thread([state = std::move(state), port]() mutable {
            kavri::platform::begin_thread("bridge-setup");
            try {
                serve_bridge_on(std::move(state), port);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "[kavri] http server error: %s\n", e.what());
            } catch (...) {
                std::fprintf(stderr, "[kavri] http server error: unknown error\n");
            }
        }).detach();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[kavri] failed to start the bridge: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[kavri] failed to start the bridge\n");
    }
}

}  // namespace kavri::bridge

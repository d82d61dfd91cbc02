#pragma once
// The listener: a TCP socket on the IPv4 loopback address and the threads that serve it.

#include "bridge.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace kavri::bridge {

class Server {
public:
    // Binds 127.0.0.1:`port` (0 picks a free port) and listens with a backlog of 128. On
    // failure returns null and puts the system's error text in `error`.
    static std::unique_ptr<Server> bind(BridgeState state, std::uint16_t port, std::string& error);
    ~Server();  // stops serving, cuts open connections and joins the threads it started
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;

    // Serves on `threads` threads, the caller's among them, until stop(). Returns the
    // error text if serving ended with one.
    std::optional<std::string> run(unsigned threads);
    // Serves on `threads` threads of its own and returns at once; on as many as the system
    // lets it start. Returns the system's refusal when it could start none.
    std::optional<std::string> start(unsigned threads);
    // Stops accepting and serving; safe from any thread.
    void stop();

private:
    struct Impl;
    explicit Server(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Threads the bridge serves on: the machine's cores, at least 2 and at most 4.
unsigned bridge_thread_count();

// The server task on a given port: binds, and on failure writes
// "[kavri] failed to bind port <port>: <system error>" to standard error and returns;
// otherwise serves until the process ends (or writes "[kavri] http server error: ..."
// and returns if serving fails).
void serve_bridge_on(BridgeState state, std::uint16_t port);

// The server task for `port` on a thread of its own; returns at once and never throws.
// When the thread cannot be started, "[kavri] failed to start the bridge: <system error>"
// goes to standard error and the program runs on without the bridge.
void spawn_bridge_task(BridgeState state, std::uint16_t port) noexcept;

// Runs `loop` on the calling thread until it is stopped. A handler that throws ends only
// what it was doing (its connection goes with its objects); the loop runs on.
void run_io_loop(boost::asio::io_context& loop);

}  // namespace kavri::bridge

// Serves the bridge on 127.0.0.1:<port> (0: any free port) until killed, with the token
// given on the command line. Prints the bound port on the first line of standard output.
//   kavri_bridge_bench_server PORT TOKEN

#include "server.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class CountingApp : public kavri::platform::AppHandle {
public:
    void emit(const std::string&, const nlohmann::json&) override { ++events; }
    void emit_raw(const std::string&, std::string) override { ++events; }
    void show_and_focus(const std::string&) override {}
    std::atomic<long> events{0};
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PORT TOKEN\n", argv[0]);
        return 2;
    }
    std::string error;
    auto server = kavri::bridge::Server::bind({std::make_shared<CountingApp>(), argv[2]},
                                              static_cast<std::uint16_t>(std::atoi(argv[1])), error);
    if (!server) {
        std::fprintf(stderr, "bind: %s\n", error.c_str());
        return 1;
    }
    std::printf("%u\n", static_cast<unsigned>(server->port()));
    std::fflush(stdout);
    // As many threads as the program's own bridge uses.
    auto failure = server->run(kavri::bridge::bridge_thread_count());
    if (failure) std::fprintf(stderr, "%s\n", failure->c_str());
    return failure ? 1 : 0;
}

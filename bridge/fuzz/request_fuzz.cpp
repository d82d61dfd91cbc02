// The request readers of both HTTP versions on arbitrary bytes, through a real loopback
// connection to the server in this process. The first byte picks the version: odd puts
// the HTTP/2 preface in front of the rest. "@@@@@" stands for the server's (ephemeral,
// five-digit) port, so that seeds can pass the Host check. The server must neither
// crash nor hang.

#include "connection.h"
#include "server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

class QuietApp : public kavri::platform::AppHandle {
public:
    void emit(const std::string&, const nlohmann::json&) override {}
    void emit_raw(const std::string&, std::string) override {}
    void show_and_focus(const std::string&) override {}
};

kavri::bridge::Server& server() {
    static std::unique_ptr<kavri::bridge::Server> s = [] {
        std::string error;
        auto made = kavri::bridge::Server::bind({std::make_shared<QuietApp>(), "fuzz-token"}, 0, error);
        if (!made) std::abort();
        made->start(2);
        return made;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string bytes;
    if (data[0] & 1) bytes = kavri::bridge::kHttp2Preface;
    bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string port = std::to_string(server().port());
    for (auto at = bytes.find("@@@@@"); at != std::string::npos && port.size() == 5; at = bytes.find("@@@@@", at + 5))
        bytes.replace(at, 5, port);

    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server().port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(fd, SHUT_WR);
        char buf[4096];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }
    ::close(fd);
    return 0;
}

/*
 * Sends and reads raw bytes on a TCP socket under a deadline, recording stalls as gtest failures
 * instead of blocking. send_all and read_until_closed both switch the socket to non-blocking mode
 * and loop. Each pass, ready() polls for the wanted event with the time left until the deadline,
 * then one write_some or read_some moves what it can. shown() makes received bytes printable for
 * the failure messages.
 */
#include "testing/raw_socket.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include <gtest/gtest.h>
#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace kavri::bridge::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The bytes as a message can show them: control bytes escaped, cut after 300 characters.
std::string shown(std::string_view bytes) {
    std::string out;
    for (char c : bytes.substr(0, 300)) {
        // CR and LF are written as escapes so a failure message stays on one line; other control
        // bytes and DEL become \xNN, so byte 0x01 shows as \x01.
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            out += hex;
        } else out += c;
    }
    if (bytes.size() > 300) out += "...";
    return out;
}

// Waits until the socket is ready for `events` or the deadline passes; false on the deadline.
bool ready(boost::asio::ip::tcp::socket& socket, short events, Clock::time_point until) {
    for (;;) {
        // The time left is recomputed on each pass, so retries after EINTR never run past the
        // deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{socket.native_handle(), events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return true;  // the read or write itself reports the error
    }
}

}  // namespace

std::string first_line(std::string_view bytes) {
    // With no CRLF, find gives npos and the whole input is returned.
    return std::string(bytes.substr(0, bytes.find("\r\n")));
}

bool send_all(boost::asio::ip::tcp::socket& socket, std::string_view bytes, std::string_view what,
              std::chrono::milliseconds deadline) {
    socket.non_blocking(true);
    const auto until = Clock::now() + deadline;
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (!ready(socket, POLLOUT, until)) {
            ADD_FAILURE() << "waited " << deadline.count() << " ms for the server to take " << what << "; it took "
                          << sent << " of " << bytes.size() << " bytes";
            return false;
        }
        boost::system::error_code ec;
        // write_some may take only part of the rest; sent advances by what it took and the next
        // pass resumes from there.
        sent += socket.write_some(boost::asio::buffer(bytes.substr(sent)), ec);
        // A full send buffer is not an error: poll again for room.
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) continue;
        if (ec) {
            ADD_FAILURE() << "the server ended the connection after " << sent << " of " << bytes.size()
                          << " bytes of " << what << ": " << ec.message();
            return false;
        }
    }
    return true;
}

std::string read_until_closed(boost::asio::ip::tcp::socket& socket, std::string_view what,
                              std::chrono::milliseconds deadline) {
    socket.non_blocking(true);
    const auto until = Clock::now() + deadline;
    std::string out;
    std::array<char, 65536> buf{};
    for (;;) {
        if (!ready(socket, POLLIN, until)) {
            ADD_FAILURE() << "waited " << deadline.count() << " ms for " << what
                          << " and the end of the connection; " << out.size() << " bytes came: \"" << shown(out)
                          << "\"";
            // The bytes received so far are still returned, so the caller can inspect them after
            // the failure is recorded.
            return out;
        }
        boost::system::error_code ec;
        std::size_t n = socket.read_some(boost::asio::buffer(buf), ec);
        out.append(buf.data(), n);
        // No data yet: poll again until the deadline.
        if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again) continue;
        // The end of the stream, or a reset: the server is done with the connection.
        if (ec) return out;
    }
}

}  // namespace kavri::bridge::testing

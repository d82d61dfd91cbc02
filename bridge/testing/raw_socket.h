#pragma once
// Raw bytes to and from a server, each step with a deadline: a server that stops answering
// fails the test within seconds, saying what the test waited for, instead of holding it
// until the test runner's own limit.

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace kavri::bridge::testing {

// Long enough for a loaded machine of two cores to serve a few megabytes on loopback,
// short enough that a silent server fails the test at once.
inline constexpr std::chrono::seconds kRawDeadline{10};

// Sends every byte. On a deadline or a connection the server ended, records a test failure
// naming `what` and answers false.
bool send_all(boost::asio::ip::tcp::socket& socket, std::string_view bytes, std::string_view what,
              std::chrono::milliseconds deadline = kRawDeadline);

// Reads until the server closes the connection and answers what came. When the deadline
// passes first, records a test failure naming `what` and the bytes received so far.
std::string read_until_closed(boost::asio::ip::tcp::socket& socket, std::string_view what,
                              std::chrono::milliseconds deadline = kRawDeadline);

// The first line of a request or reply, for messages.
std::string first_line(std::string_view bytes);

}  // namespace kavri::bridge::testing

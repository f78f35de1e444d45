#pragma once

#include <httplib.h>

#include <chrono>

namespace corvane::webhost {

// How long a client may take to send a whole request line and headers.
inline constexpr std::chrono::seconds kRequestHeadDeadline{5};

// The HTTP server with a deadline on each request head: the library's read timeout
// starts again with every byte, so a client sending one byte now and then would hold
// a connection and its thread for ever. Bodies and replies keep the read and write
// timeouts.
class Server : public httplib::Server {
 private:
  bool process_and_close_socket(socket_t sock) override;
};

}  // namespace corvane::webhost

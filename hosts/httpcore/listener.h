#pragma once

#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace corvane::httpcore {

// How long a client may take to send a whole request line and headers.
inline constexpr std::chrono::seconds kRequestHeadDeadline{5};
// How long a client may take over the TLS handshake.
inline constexpr std::chrono::seconds kHandshakeDeadline{10};

// The HTTP server with a deadline on each request head: the library's read timeout
// starts again with every byte, so a client sending one byte now and then would hold
// a connection and its thread for ever. Bodies and replies keep the read and write
// timeouts. With a TLS context it serves HTTPS, under the same deadlines.
class Server : public httplib::Server {
 public:
  Server();
  ~Server() override;
  // Loads a certificate chain and its key (PEM); false with a Chinese reason in *error.
  bool useTls(const std::string& certFile, const std::string& keyFile, std::string* error);
  bool tls() const { return ctx_ != nullptr; }

 private:
  bool process_and_close_socket(socket_t sock) override;
  SSL_CTX* ctx_ = nullptr;
};

// Every connection gets a thread of its own, so long calls and the event stream never
// wait for a free worker, and calls overlap as they do in the desktop shell.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override;
  void shutdown() override {}
};

// Blocks SIGTERM and SIGINT for the caller and every thread it starts later, so that the
// main thread takes them with sigwait on the set answered; a peer that goes away
// mid-reply must not end the process, so SIGPIPE is ignored. Call before any thread starts.
sigset_t blockStopSignals();

}  // namespace corvane::httpcore

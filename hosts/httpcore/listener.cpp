/*
 * Carries a client connection from accepted socket to close, over plain TCP or TLS, with limits on
 * its waits. useTls prepares the certificate context beforehand; process_and_close_socket does the
 * handshake if there is a context, wraps the socket in a Connection and hands that to the
 * library's process_request for one request after another. Connection turns the timeouts into
 * polls made before it touches the socket, and the loop switches its read limit between a
 * request's head and its body. blockStopSignals stands apart and belongs to process start-up.
 */
#include "hosts/httpcore/listener.h"

#include <openssl/err.h>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

namespace corvane::httpcore {

namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds: 5 s and 500000 µs give 5500 ms, while 900 µs alone give 0, a
// poll that does not wait.
std::chrono::milliseconds duration(time_t sec, time_t usec) {
  return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

// Whether the socket is ready for events within wait (never negative).
bool ready(int sock, short events, std::chrono::milliseconds wait) {
  pollfd p{sock, events, 0};
  // poll takes a negative timeout as no limit at all, so a deadline already passed has to become
  // 0, a single look at the socket.
  const int ms = static_cast<int>(std::max<int64_t>(0, wait.count()));
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    // A hang-up or socket error also counts as ready, so the caller goes on to recv or send and
    // learns the cause there; a timeout and a failed poll both give false.
    return n > 0;
  }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  // On failure ip and port stay as the caller set them.
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    port = ntohs(in->sin6_port);
  }
  ip = text;
}

// A connection's socket, read through a small buffer; while a head deadline is set,
// no read waits beyond it.
class Connection : public httplib::Stream {
 public:
  Connection(int sock, SSL* ssl, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
      : sock_(sock), ssl_(ssl), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool buffered() const { return begin_ < end_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0); }
  void setHeadDeadline(std::optional<Clock::time_point> deadline) { headDeadline_ = deadline; }

  bool is_readable() const override { return buffered() || ready(sock_, POLLIN, readWait()); }
  bool is_writable() const override { return ready(sock_, POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!buffered()) {
      if (!ready(sock_, POLLIN, readWait())) return -1;
      ssize_t n = ssl_ != nullptr ? tlsRead() : plainRead();
      if (n <= 0) return n;
      begin_ = 0;
      end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_ + begin_, n);
    begin_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    if (ssl_ != nullptr) return tlsWrite(ptr, size);
    ssize_t n = 0;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  ssize_t plainRead() {
    ssize_t n = 0;
    do {
      n = ::recv(sock_, buffer_, sizeof buffer_, 0);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  // The socket does not block: a record that trickles in waits no longer than a plain read would.
  ssize_t tlsRead() {
    for (;;) {
      const int n = SSL_read(ssl_, buffer_, sizeof buffer_);
      if (n > 0) return n;
      const int why = SSL_get_error(ssl_, n);
      // The peer's orderly TLS close is reported as 0, just as recv reports the end of a plain
      // stream; other endings come out as -1.
      if (why == SSL_ERROR_ZERO_RETURN) return 0;
      // readWait is worked out afresh on each round, so the pieces of one record share the head
      // deadline: if the first comes 2 s into the 5 s, the next may take at most 3 s.
      if (why == SSL_ERROR_WANT_READ && ready(sock_, POLLIN, readWait())) continue;
      if (why == SSL_ERROR_WANT_WRITE && ready(sock_, POLLOUT, writeTimeout_)) continue;
      return -1;
    }
  }

  ssize_t tlsWrite(const char* ptr, size_t size) {
    for (;;) {
      // SSL_write counts in int, hence the cap: a larger size goes out in part and the count
      // returned tells the caller how much. When it has to be retried, OpenSSL expects the same
      // buffer and length again, so ptr and size must not change inside this loop.
      const int n = SSL_write(ssl_, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (n > 0) return n;
      const int why = SSL_get_error(ssl_, n);
      if (why == SSL_ERROR_WANT_WRITE && ready(sock_, POLLOUT, writeTimeout_)) continue;
      if (why == SSL_ERROR_WANT_READ && ready(sock_, POLLIN, writeTimeout_)) continue;
      return -1;
    }
  }

  std::chrono::milliseconds readWait() const {
    if (!headDeadline_) return readTimeout_;
    // Negative once the deadline has passed; ready() turns that into no wait. With a 5 s read
    // timeout and 1.2 s of the head deadline left, the answer is 1200 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*headDeadline_ - Clock::now());
    return std::min(readTimeout_, left);
  }

  // Neither the socket nor the TLS session is owned here: process_and_close_socket frees both
  // after its loop, so a Connection must not be used beyond that.
  int sock_;
  SSL* ssl_;
  std::chrono::milliseconds readTimeout_, writeTimeout_;
  // Set before each request and cleared once its head is parsed; without a value only readTimeout_
  // counts.
  std::optional<Clock::time_point> headDeadline_;
  char buffer_[4096];
  // The unread bytes are [begin_, end_). They outlive a request, since a client may send the start
  // of the next one along with the last.
  size_t begin_ = 0, end_ = 0;
};

void setSocketTimeout(int sock, std::chrono::milliseconds wait) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(wait.count() / 1000);
  // tv_usec must stay below a million, so the wait is split: 1500 ms become 1 s and 500000 µs.
  tv.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string tlsErrorText() {
  // Takes the oldest entry off this thread's OpenSSL error queue; with an empty queue the text is
  // empty.
  unsigned long code = ERR_get_error();
  char text[256] = {};
  if (code != 0) ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

// Replies go out as two writes (head, then body); with Nagle's rule the second waits
// for the client's delayed acknowledgement, some 40 ms on every call.
Server::Server() { set_tcp_nodelay(true); }

Server::~Server() {
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

bool Server::useTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
  // The new context is built aside and replaces ctx_ only after every step has succeeded, so a bad
  // certificate or key leaves an earlier context in use. SSL_CTX_free accepts null, which lets
  // fail serve the first check too.
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  const auto fail = [&](const std::string& what) {
    if (error) *error = what + "（" + tlsErrorText() + "）";
    SSL_CTX_free(ctx);
    return false;
  };
  if (ctx == nullptr) return fail("无法建立 TLS 环境");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) return fail("无法读取证书：" + certFile);
  if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) return fail("无法读取私钥：" + keyFile);
  if (SSL_CTX_check_private_key(ctx) != 1) return fail("私钥与证书不匹配：" + keyFile);
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
  ctx_ = ctx;
  return true;
}

namespace {

// The TLS session of one connection, with the handshake bounded by a deadline.
SSL* acceptTls(SSL_CTX* ctx, int sock) {
  SSL* ssl = SSL_new(ctx);
  if (ssl == nullptr) return nullptr;
  SSL_set_fd(ssl, sock);
  // The socket still blocks at this point, so SSL_accept relies on the socket's own timeouts; the
  // switch to non-blocking polls comes only after the handshake.
  setSocketTimeout(sock, kHandshakeDeadline);
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    // The error queue belongs to the thread and keeps its entries until they are read, so a failed
    // handshake must not leave any for a later SSL_get_error to trip over.
    ERR_clear_error();
    return nullptr;
  }
  return ssl;
}

}  // namespace

bool Server::process_and_close_socket(socket_t sock) {
  SSL* ssl = nullptr;
  if (ctx_ != nullptr) {
    ssl = acceptTls(ctx_, sock);
    if (ssl == nullptr) {
      ::close(sock);
      return false;
    }
    // From here every wait is a poll with its own deadline.
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  }
  Connection connection(sock, ssl, duration(read_timeout_sec_, read_timeout_usec_),
                        duration(write_timeout_sec_, write_timeout_usec_));
  bool ok = false;
  // The library invalidates svr_sock_ when the server stops, so a kept-alive connection ends after
  // the request in hand.
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // An idle connection waits for its next request as long as keep-alive allows.
    if (!connection.buffered() && !ready(sock, POLLIN, duration(keep_alive_timeout_sec_, 0))) break;
    // The clock starts only when bytes of the request are there, so idle keep-alive time is not
    // charged to the head.
    connection.setHeadDeadline(Clock::now() + kRequestHeadDeadline);
    bool closed = false;
    // The library calls the lambda once the headers are parsed, which lifts the head deadline
    // before the body is read. On the last permitted request left == 1 tells it to announce the
    // close.
    ok = process_request(connection, left == 1, closed,
                         [&connection](httplib::Request&) { connection.setHeadDeadline(std::nullopt); });
    if (!ok || closed) break;
  }
  if (ssl != nullptr) {
    // Sends the closing message without waiting for the peer's. It has to come before the socket
    // is closed, and SSL_free leaves a descriptor given by SSL_set_fd open.
    SSL_shutdown(ssl);
    SSL_free(ssl);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

void ThreadPerConnection::enqueue(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

sigset_t blockStopSignals() {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Plain sends already pass MSG_NOSIGNAL, but OpenSSL writes to the socket by itself, so the
  // signal is ignored for the whole process.
  std::signal(SIGPIPE, SIG_IGN);
  return stopSignals;
}

}  // namespace corvane::httpcore

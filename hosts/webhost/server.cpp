/*
 * Carries one accepted connection from its first request to the close, with a time limit on each
 * request head. The server override builds a buffered stream over the socket and loops: wait for a
 * request, set the head deadline, let the HTTP library read and answer through the stream, and
 * lift the deadline once the headers are in. Buffer and deadline belong to that one connection's
 * stream, so they need no lock.
 */
#include "hosts/webhost/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace corvane::webhost {

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds duration(time_t sec, time_t usec) {
  return std::chrono::milliseconds(sec * 1000 + usec / 1000);
}

// Whether the socket is ready for events within wait (never negative).
bool ready(int sock, short events, std::chrono::milliseconds wait) {
  pollfd p{sock, events, 0};
  // Once the head deadline has passed the wait is negative, which poll would take as no limit at
  // all; 0 only asks what is ready now.
  const int ms = static_cast<int>(std::max<int64_t>(0, wait.count()));
  for (;;) {
    const int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                      : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  // On failure ip and port keep the caller's values.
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
  Connection(int sock, std::chrono::milliseconds readTimeout, std::chrono::milliseconds writeTimeout)
      : sock_(sock), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

  bool buffered() const { return begin_ < end_; }
  void setHeadDeadline(std::optional<Clock::time_point> deadline) { headDeadline_ = deadline; }

  bool is_readable() const override { return buffered() || ready(sock_, POLLIN, readWait()); }
  bool is_writable() const override { return ready(sock_, POLLOUT, writeTimeout_); }

  ssize_t read(char* ptr, size_t size) override {
    // The socket is read only when the buffer is empty, so a read may return less than size: with
    // 30 bytes left, a request for 100 gets 30.
    if (!buffered()) {
      if (!ready(sock_, POLLIN, readWait())) return -1;
      ssize_t n = 0;
      do {
        n = ::recv(sock_, buffer_, sizeof buffer_, 0);
      } while (n < 0 && errno == EINTR);
      // 0 means the peer closed; begin_ and end_ stay equal, so the buffer still counts as empty.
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
    ssize_t n = 0;
    do {
      // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising SIGPIPE,
      // which by default ends the whole process. send may take only part of the data; the count
      // returned says how much.
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  std::chrono::milliseconds readWait() const {
    if (!headDeadline_) return readTimeout_;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*headDeadline_ - Clock::now());
    return std::min(readTimeout_, left);
  }

  int sock_;
  std::chrono::milliseconds readTimeout_, writeTimeout_;
  std::optional<Clock::time_point> headDeadline_;
  char buffer_[4096];
  size_t begin_ = 0, end_ = 0;
};

}  // namespace

bool Server::process_and_close_socket(socket_t sock) {
  Connection connection(sock, duration(read_timeout_sec_, read_timeout_usec_),
                        duration(write_timeout_sec_, write_timeout_usec_));
  bool ok = false;
  for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    // An idle connection waits for its next request as long as keep-alive allows.
    if (!connection.buffered() && !ready(sock, POLLIN, duration(keep_alive_timeout_sec_, 0))) break;
    connection.setHeadDeadline(Clock::now() + kRequestHeadDeadline);
    bool closed = false;
    // The library calls the lambda after the headers are parsed and before the body is read, so a
    // long upload is held to the read timeout, not to the head deadline. The last allowed request
    // is passed as the closing one.
    ok = process_request(connection, left == 1, closed,
                         [&connection](httplib::Request&) { connection.setHeadDeadline(std::nullopt); });
    if (!ok || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace corvane::webhost

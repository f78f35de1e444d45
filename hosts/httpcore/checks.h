#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What every request is judged by before anything of it is read or run: its Host, its
// origin, its body's size, and who sent it once proxies are accounted for.
namespace corvane::httpcore {

// Compares in time independent of where the texts differ (libsodium); empty texts never match.
bool sameSecret(std::string_view a, std::string_view b);

// Value of one cookie in a Cookie header, or empty text.
std::string cookieValue(std::string_view header, std::string_view name);

// The name in a Host header or an address: no port, no brackets, lower case.
std::string hostName(std::string_view host);

// Names this server answers to: loopback names and addresses, the listen address,
// the machine's own addresses when it listens on all of them, and the configured
// names (any port). Anything else is DNS rebinding or a misdirected request.
class HostPolicy {
 public:
  void allow(std::string_view name);
  // Adds the addresses of this machine's network interfaces.
  void allowOwnAddresses();
  bool allows(std::string_view hostHeader) const;

 private:
  std::vector<std::string> names_;
};

// An address or a network in CIDR notation, IPv4 or IPv6.
class AddressRange {
 public:
  // False for text that is not an address or a network.
  bool parse(std::string_view text);
  bool contains(std::string_view address) const;

 private:
  int family_ = 0;
  unsigned char bytes_[16] = {};
  int prefix_ = 0;
};

// Whether an address is a loopback address (127.0.0.0/8, ::1).
bool isLoopbackAddress(std::string_view address);

// The client behind the proxies this server trusts.
struct ClientFacts {
  std::string address;       // the client's address as counted for sign-in failures
  bool secure = false;       // the request came over TLS (here or to a trusted proxy)
  bool forwardedIgnored = false;  // forwarding headers came from an untrusted peer
};

class ProxyPolicy {
 public:
  // False with the offending entry in *bad.
  bool trust(const std::vector<std::string>& entries, std::string* bad);
  bool trusts(std::string_view address) const;
  // X-Forwarded-For is read from the right, skipping trusted proxies; the first other
  // address is the client. The headers count only when the peer itself is trusted.
  ClientFacts resolve(std::string_view peer, std::string_view forwardedFor, std::string_view forwardedProto,
                      bool tls) const;

 private:
  std::vector<AddressRange> trusted_;
};

// Whether an Origin header names exactly this server as the request reached it.
bool sameOrigin(std::string_view origin, bool secure, std::string_view hostHeader);

// The cross-site rule for requests to the interface: an Origin, when sent, must be
// the server's own; without one, Sec-Fetch-Site (when sent) must be same-origin or none.
bool crossSite(std::string_view origin, std::string_view fetchSite, bool secure, std::string_view hostHeader);

// Largest body each route takes.
inline constexpr size_t kSignInBodyBytes = 4096;
inline constexpr size_t kSmallBodyBytes = 4096;
inline constexpr size_t kCallBodyBytes = size_t{64} << 20;
inline constexpr size_t kUploadFileBytes = size_t{50} << 20;
inline constexpr size_t kUploadFiles = 200;
inline constexpr size_t kUploadBodyBytes = kUploadFiles * kUploadFileBytes + (size_t{1} << 20);

// Parses a Content-Length value; false for anything but plain digits.
bool parseLength(std::string_view text, uint64_t& value);

}  // namespace corvane::httpcore

/*
 * Decides from request headers and addresses who a client is and whether its request may be
 * accepted. Host names are brought to one form before being compared with the allowed list, and
 * addresses are compared in binary, with IPv4 mapped into IPv6 treated as IPv4. Forwarding headers
 * count only when the direct peer lies in a trusted range; the resulting address and scheme are
 * returned as ClientFacts. The origin checks take a `secure` flag that must describe the scheme
 * the browser used. Nothing here locks, so policies shared between threads should be filled before
 * use.
 */
#include "hosts/httpcore/checks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace corvane::httpcore {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // from 0x80 up would be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An address in its binary form; family 0 when the text is none.
int parseAddress(std::string_view text, unsigned char* bytes) {
  // inet_pton needs a terminated string, which a view does not promise. `bytes` must have room for
  // 16 bytes even when the answer is IPv4.
  std::string s(text);
  if (inet_pton(AF_INET, s.c_str(), bytes) == 1) return AF_INET;
  if (inet_pton(AF_INET6, s.c_str(), bytes) == 1) {
    // An IPv4 address mapped into IPv6 is the IPv4 address.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(bytes, mapped, 12) == 0) {
      std::memmove(bytes, bytes + 12, 4);
      return AF_INET;
    }
    return AF_INET6;
  }
  return 0;
}

}  // namespace

// Two empty secrets do not match, so an unset value never lets anyone in. For equal lengths the
// time does not depend on where the difference is.
bool sameSecret(std::string_view a, std::string_view b) {
  if (a.empty() || a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Takes the first cookie of that name and splits at the first '=', so "a=1; sid=x=y" gives "x=y"
// for sid. A missing cookie and an empty one both give empty text.
std::string cookieValue(std::string_view header, std::string_view name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string_view::npos) end = header.size();
    std::string_view part = trim(header.substr(pos, end - pos));
    size_t eq = part.find('=');
    if (eq != std::string_view::npos && trim(part.substr(0, eq)) == name) return std::string(trim(part.substr(eq + 1)));
    pos = end + 1;
  }
  return {};
}

// Drops the port, brackets, case and one final dot: "[::1]:8080" becomes "::1" and
// "Example.com.:8080" becomes "example.com". Both allow and allows go through here, so the two
// sides compare alike.
std::string hostName(std::string_view host) {
  host = trim(host);
  if (!host.empty() && host.front() == '[') {
    size_t close = host.find(']');
    return lower(close == std::string_view::npos ? host.substr(1) : host.substr(1, close - 1));
  }
  // One colon: name and port; more: a bare IPv6 address.
  size_t colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) == std::string_view::npos)
    host = host.substr(0, colon);
  std::string name = lower(host);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

void HostPolicy::allow(std::string_view name) {
  std::string n = hostName(name);
  if (!n.empty() && std::find(names_.begin(), names_.end(), n) == names_.end()) names_.push_back(n);
}

// Adds the addresses the interfaces have at this moment; one assigned later is not included. If
// the list cannot be read, nothing is added.
void HostPolicy::allowOwnAddresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface without an address has a null pointer here.
    if (a->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (a->ifa_addr->sa_family == AF_INET)
      inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    else if (a->ifa_addr->sa_family == AF_INET6)
      inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(a->ifa_addr)->sin6_addr, text, sizeof text);
    if (text[0] != '\0') allow(text);
  }
  freeifaddrs(list);
}

bool HostPolicy::allows(std::string_view hostHeader) const {
  std::string name = hostName(hostHeader);
  if (name.empty()) return false;
  // isLoopbackAddress takes only numeric addresses, so the name localhost needs its own test.
  if (name == "localhost" || isLoopbackAddress(name)) return true;
  return std::find(names_.begin(), names_.end(), name) != names_.end();
}

// Without a slash the range is a single address: the prefix becomes 32 or 128. A mapped IPv4
// address counts as IPv4, so its prefix may be at most 32.
bool AddressRange::parse(std::string_view text) {
  text = trim(text);
  size_t slash = text.find('/');
  family_ = parseAddress(text.substr(0, slash), bytes_);
  if (family_ == 0) return false;
  const int bits = family_ == AF_INET ? 32 : 128;
  prefix_ = bits;
  if (slash != std::string_view::npos) {
    std::string_view p = text.substr(slash + 1);
    // Digits only and at most three of them, so stoi can neither throw nor overflow.
    if (p.empty() || p.size() > 3 || p.find_first_not_of("0123456789") != std::string_view::npos) return false;
    prefix_ = std::stoi(std::string(p));
    if (prefix_ > bits) return false;
  }
  return true;
}

bool AddressRange::contains(std::string_view address) const {
  unsigned char other[16] = {};
  if (family_ == 0 || parseAddress(address, other) != family_) return false;
  int left = prefix_;
  for (int i = 0; left > 0; ++i, left -= 8) {
    const unsigned char mask = left >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - left));
    if ((bytes_[i] & mask) != (other[i] & mask)) return false;
  }
  return true;
}

bool isLoopbackAddress(std::string_view address) {
  unsigned char bytes[16] = {};
  const int family = parseAddress(address, bytes);
  if (family == AF_INET) return bytes[0] == 127;
  if (family == AF_INET6) {
    static const unsigned char one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return std::memcmp(bytes, one, 16) == 0;
  }
  return false;
}

// Replaces the earlier list. It stops at the first entry that does not parse and names it in
// `bad`; the entries before it are already in the list.
bool ProxyPolicy::trust(const std::vector<std::string>& entries, std::string* bad) {
  trusted_.clear();
  for (const std::string& e : entries) {
    AddressRange range;
    if (!range.parse(e)) {
      if (bad) *bad = e;
      return false;
    }
    trusted_.push_back(range);
  }
  return true;
}

bool ProxyPolicy::trusts(std::string_view address) const {
  return std::any_of(trusted_.begin(), trusted_.end(), [&](const AddressRange& r) { return r.contains(address); });
}

ClientFacts ProxyPolicy::resolve(std::string_view peer, std::string_view forwardedFor,
                                 std::string_view forwardedProto, bool tls) const {
  ClientFacts facts;
  facts.address = std::string(peer);
  facts.secure = tls;
  if (forwardedFor.empty() && forwardedProto.empty()) return facts;
  if (!trusts(peer)) {
    // The headers came from a peer we do not trust, so the connection's own address and TLS state
    // stand; the flag lets the caller tell.
    facts.forwardedIgnored = true;
    return facts;
  }
  // The rightmost entries were added by our own proxies; the first one that is not
  // theirs is the client as far as anyone we trust can tell.
  std::string_view rest = forwardedFor;
  while (!rest.empty()) {
    size_t comma = rest.rfind(',');
    std::string_view entry = trim(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    unsigned char bytes[16];
    if (parseAddress(entry, bytes) == 0) break;  // garbage ends what can be believed
    facts.address = std::string(entry);
    if (!trusts(entry)) break;
  }
  // The proxy nearest to us says how the client reached it.
  std::string_view proto = forwardedProto;
  size_t comma = proto.rfind(',');
  if (comma != std::string_view::npos) proto = proto.substr(comma + 1);
  // A given scheme overrides the connection's own TLS state in both directions; an empty one
  // leaves it.
  if (!trim(proto).empty()) facts.secure = lower(trim(proto)) == "https";
  return facts;
}

bool sameOrigin(std::string_view origin, bool secure, std::string_view hostHeader) {
  const std::string expected = std::string(secure ? "https://" : "http://") + lower(trim(hostHeader));
  return lower(trim(origin)) == expected;
}

// Origin decides when present, and Sec-Fetch-Site only without it. There "same-site", a sibling
// subdomain for instance, counts as cross-site, while "none" is a navigation the user began. With
// neither header the answer is false, as for clients that are not browsers.
bool crossSite(std::string_view origin, std::string_view fetchSite, bool secure, std::string_view hostHeader) {
  if (!origin.empty()) return !sameOrigin(origin, secure, hostHeader);
  if (fetchSite.empty()) return false;
  const std::string site = lower(trim(fetchSite));
  return site != "same-origin" && site != "none";
}

bool parseLength(std::string_view text, uint64_t& value) {
  // Nineteen digits are at most 9999999999999999999, below 2^64, so stoull cannot overflow. Signs
  // and blanks are refused, and `value` is untouched on failure.
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  value = std::stoull(std::string(text));
  return true;
}

}  // namespace corvane::httpcore

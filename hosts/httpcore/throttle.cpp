#include "hosts/httpcore/throttle.h"

namespace corvane::httpcore {

namespace {
// Addresses remembered at most; a flood from many addresses forgets the quiet ones first.
constexpr size_t kMaxAddresses = 100000;
}  // namespace

int SignInThrottle::bannedFor(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = records_.find(address);
  if (it == records_.end() || it->second.bannedUntil <= now) return 0;
  auto left = std::chrono::duration_cast<std::chrono::seconds>(it->second.bannedUntil - now).count();
  return static_cast<int>(left) + 1;
}

void SignInThrottle::failed(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (records_.size() >= kMaxAddresses) prune(now);
  Record& r = records_[address];
  while (!r.failures.empty() && now - r.failures.front() > kWindow) r.failures.pop_front();
  r.failures.push_back(now);
  if (static_cast<int>(r.failures.size()) >= kMaxFailures) {
    r.bannedUntil = now + kBan;
    r.failures.clear();
  }
}

void SignInThrottle::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

void SignInThrottle::prune(Clock::time_point now) {
  std::erase_if(records_, [&](const auto& item) {
    const Record& r = item.second;
    return r.bannedUntil <= now && (r.failures.empty() || now - r.failures.back() > kWindow);
  });
  // Still full: an attack from very many addresses; start over rather than grow.
  if (records_.size() >= kMaxAddresses) records_.clear();
}

}  // namespace corvane::httpcore

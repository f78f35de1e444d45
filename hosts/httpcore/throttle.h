#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace corvane::httpcore {

// Failed sign-ins per client address: after kMaxFailures within kWindow the address
// is refused for kBan, even with the right password.
class SignInThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::minutes kWindow{15};
  static constexpr std::chrono::minutes kBan{15};

  // Seconds the address is still refused for; 0 when it may try.
  int bannedFor(const std::string& address, Clock::time_point now);
  void failed(const std::string& address, Clock::time_point now);
  void succeeded(const std::string& address);

 private:
  struct Record {
    std::deque<Clock::time_point> failures;
    Clock::time_point bannedUntil{};
  };
  void prune(Clock::time_point now);

  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace corvane::httpcore

#pragma once

#include <chrono>

namespace fq {

/// The command deadline: a point on the monotonic clock after which network requests and
/// the lab test process are ended. A default-constructed Deadline never expires (commands
/// that run without a time limit). Cancel() makes it expire at once.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline() = default;
  static Deadline After(std::chrono::milliseconds d) { return Deadline(Clock::now() + d); }
  static Deadline At(Clock::time_point t) { return Deadline(t); }
  static Deadline None() { return Deadline(); }

  bool HasLimit() const { return limited_; }
  bool Expired() const { return cancelled_ || (limited_ && Clock::now() >= at_); }
  /// Time left; zero when expired; a very long time when there is no limit.
  std::chrono::milliseconds Remaining() const {
    if (cancelled_) return std::chrono::milliseconds(0);
    if (!limited_) return std::chrono::hours(24 * 365);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now());
    return left.count() > 0 ? left : std::chrono::milliseconds(0);
  }
  void Cancel() { cancelled_ = true; }

  /// The message of an operation ended by the deadline.
  static constexpr const char* kExceededMessage = "context deadline exceeded";

 private:
  explicit Deadline(Clock::time_point t) : limited_(true), at_(t) {}
  bool limited_ = false;
  bool cancelled_ = false;
  Clock::time_point at_{};
};

}  // namespace fq

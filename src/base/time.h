#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fq {

/// A point in time with nanosecond precision and the zone offset it was written in.
/// The default value is the zero time ("unset").
class Time {
 public:
  Time() = default;
  static Time FromUnixNanos(int64_t nanos, int32_t offset_seconds = 0);
  static Time FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds = 0);

  bool IsZero() const { return zero_; }
  int64_t UnixSeconds() const { return sec_; }
  int32_t Nanos() const { return nsec_; }
  /// Nanoseconds since 1970; only for times within about 292 years of it (the clock's range).
  int64_t UnixNanos() const { return sec_ * 1000000000 + nsec_; }
  int32_t OffsetSeconds() const { return offset_; }
  Time UTC() const;

  /// RFC 3339 with up to nine fractional digits, trailing zeros dropped (none for a whole
  /// second), "Z" for a zero offset, else "+hh:mm"/"-hh:mm".
  std::string Format() const;
  /// Parses RFC 3339: date, "T", time, an optional fraction, then "Z" or a numeric offset.
  static Result<Time> Parse(std::string_view text);

  bool operator==(const Time& o) const {
    return zero_ == o.zero_ && sec_ == o.sec_ && nsec_ == o.nsec_;
  }

 private:
  bool zero_ = true;
  int64_t sec_ = 0;
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

/// The source of the current time. Abstract so that tests can fix the clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Time Now() = 0;
};

/// The system clock, in UTC.
class SystemClock : public Clock {
 public:
  Time Now() override;
};
SystemClock& RealClock();

}  // namespace fq

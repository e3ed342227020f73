/*
 * Converts between Unix seconds plus nanoseconds and RFC 3339 text through day-count arithmetic on
 * the proleptic Gregorian calendar. Format adds the stored offset, splits the local seconds into a
 * day number and a time of day, and turns the day into a date with CivilFromDays. Parse checks
 * each field, turns the date into a day number with DaysFromCivil and subtracts the offset. The
 * system clock reads nanoseconds since the epoch and builds a UTC time from them.
 */
#include "base/time.h"

#include <chrono>
#include <cstdio>

namespace fq {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of the year, so January and February
  // belong to the year before.
  y -= m <= 2;
  // Floors towards minus infinity so that years before 0 fall into the right 400-year era of
  // 146097 days.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year: for March mp is 0 and doy is d-1; for January mp is 10 and
  // (1530+2)/5 gives 306 days before it.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool IsLeap(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int64_t y, unsigned m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

int64_t FloorDiv(int64_t a, int64_t b) {
  // Integer division truncates towards zero; subtracting one when there is a remainder and the
  // signs differ gives the floor, e.g. FloorDiv(-1, 86400) is -1, not 0.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

Time Time::FromUnixNanos(int64_t nanos, int32_t offset_seconds) {
  int64_t sec = FloorDiv(nanos, 1000000000);
  // The remainder stays in 0..999999999: for -1 ns the second is -1 and the nanoseconds 999999999.
  return FromUnix(sec, static_cast<int32_t>(nanos - sec * 1000000000), offset_seconds);
}

Time Time::FromUnix(int64_t seconds, int32_t nanos, int32_t offset_seconds) {
  Time t;
  t.zero_ = false;
  t.sec_ = seconds;
  t.nsec_ = nanos;
  t.offset_ = offset_seconds;
  return t;
}

Time Time::UTC() const {
  Time t = *this;
  t.offset_ = 0;
  return t;
}

std::string Time::Format() const {
  int64_t local;
  int64_t y;
  unsigned mo, d;
  if (zero_) {
    // The zero time reads as Go writes it: the first instant of year 1, UTC.
    y = 1;
    mo = 1;
    d = 1;
    local = 0;
  } else {
    local = sec_ + offset_;
    CivilFromDays(FloorDiv(local, 86400), y, mo, d);
  }
  // The floor-based remainder keeps the time of day in 0..86399 for times before 1970 too.
  const int64_t secs_of_day = zero_ ? 0 : local - FloorDiv(local, 86400) * 86400;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(y),
                mo, d, static_cast<long long>(secs_of_day / 3600),
                static_cast<long long>(secs_of_day / 60 % 60),
                static_cast<long long>(secs_of_day % 60));
  std::string out = buf;
  if (!zero_ && nsec_ != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09d", nsec_);
    std::string f = frac;
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  const int32_t off = zero_ ? 0 : offset_;
  if (off == 0) {
    out += "Z";
  } else {
    int32_t a = off < 0 ? -off : off;
    // Only the hours and minutes of the offset are shown.
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
    out += buf;
  }
  return out;
}

Result<Time> Time::Parse(std::string_view s) {
  auto fail = [&]() {
    return Error("parsing time " + std::string("\"") + std::string(s) +
                 "\" as RFC 3339: invalid format");
  };
  auto digits = [&](size_t pos, size_t n, int64_t& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int64_t y, mo, d, h, mi, sec;
  // The size test keeps every separator index up to 16 in range and leaves room for at least a
  // one-character zone after the seconds.
  if (!digits(0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' ||
      !digits(8, 2, d) || s[10] != 'T' || !digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) ||
      s[16] != ':' || !digits(17, 2, sec)) {
    return fail();
  }
  if (mo < 1 || mo > 12 || d < 1 || d > DaysIn(y, static_cast<unsigned>(mo)) || h > 23 || mi > 59 ||
      sec > 59) {
    return fail();
  }
  size_t pos = 19;
  int32_t nanos = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int64_t frac = 0;
    int ndig = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      // Digits beyond the ninth are consumed but ignored, truncating the fraction to nanoseconds.
      if (ndig < 9) {
        frac = frac * 10 + (s[pos] - '0');
        ++ndig;
      }
      ++pos;
    }
    if (pos == start) return fail();
    // Scales to nanoseconds: ".25" gives 25 with two digits, then 250000000.
    while (ndig < 9) {
      frac *= 10;
      ++ndig;
    }
    nanos = static_cast<int32_t>(frac);
  }
  int32_t offset = 0;
  if (pos < s.size() && s[pos] == 'Z') {
    ++pos;
  } else if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    int64_t oh, om;
    // The offset must be exactly "+hh:mm" or "-hh:mm"; "+0800" fails the colon test.
    if (!digits(pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digits(pos + 4, 2, om) || oh > 23 || om > 59) {
      return fail();
    }
    offset = static_cast<int32_t>((oh * 3600 + om * 60) * (s[pos] == '-' ? -1 : 1));
    pos += 6;
  } else {
    return fail();
  }
  if (pos != s.size()) return fail();
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
  // Local wall time minus the offset: 12:24:51 at +08:00 is 04:24:51 UTC.
  int64_t unix = days * 86400 + h * 3600 + mi * 60 + sec - offset;
  return Time::FromUnix(unix, nanos, offset);
}

Time SystemClock::Now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return Time::FromUnixNanos(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

SystemClock& RealClock() {
  static SystemClock clock;
  return clock;
}

}  // namespace fq

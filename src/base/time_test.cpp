/*
 * Checks Time formatting against fixed instants (the epoch, fractions, an offset, a leap day, a
 * negative time, the zero value) and that RFC 3339 parsing accepts exact forms and rejects near
 * misses.
 */
#include "base/time.h"

#include <gtest/gtest.h>

namespace fq {
namespace {

TEST(TimeTest, FormatDropsTrailingZeros) {
  EXPECT_EQ(Time::FromUnix(0, 0).Format(), "1970-01-01T00:00:00Z");
  EXPECT_EQ(Time::FromUnix(1765772691, 500000000).Format(), "2025-12-15T04:24:51.5Z");
  EXPECT_EQ(Time::FromUnix(1765772691, 123456789).Format(), "2025-12-15T04:24:51.123456789Z");
  EXPECT_EQ(Time::FromUnix(1765772691, 0, 3600 * 8).Format(), "2025-12-15T12:24:51+08:00");
  EXPECT_EQ(Time::FromUnix(951782400, 0).Format(), "2000-02-29T00:00:00Z");
  // One nanosecond before the epoch floors to the previous second with 999999999 nanoseconds.
  EXPECT_EQ(Time::FromUnixNanos(-1).Format(), "1969-12-31T23:59:59.999999999Z");
  EXPECT_EQ(Time().Format(), "0001-01-01T00:00:00Z");
}

TEST(TimeTest, ParseRoundTripsAndOffsets) {
  auto t = Time::Parse("2025-12-15T12:24:51.25+08:00");
  ASSERT_TRUE(t.ok());
  // The +08:00 offset is subtracted: 12:24:51 local is 04:24:51 UTC, the same instant as in the
  // formatting test above.
  EXPECT_EQ(t->UnixSeconds(), 1765772691);
  EXPECT_EQ(t->Nanos(), 250000000);
  EXPECT_EQ(t->UTC().Format(), "2025-12-15T04:24:51.25Z");
  EXPECT_EQ(t->Format(), "2025-12-15T12:24:51.25+08:00");
  for (const char* good :
       {"2026-01-01T00:00:00Z", "2026-01-01T00:00:00.000000001Z", "2024-02-29T23:59:59-05:30"}) {
    auto p = Time::Parse(good);
    ASSERT_TRUE(p.ok()) << good;
    // Each accepted text formats back to itself, offset and fraction included.
    EXPECT_EQ(p->Format(), good);
  }
  for (const char* bad : {"", "2026-01-01", "2026-01-01T00:00:00", "2026-13-01T00:00:00Z",
                          "2023-02-29T00:00:00Z", "2026-01-01T00:00:00.Z", "2026-01-01 00:00:00Z",
                          "2026-01-01T00:00:00Zjunk", "2026-01-01T00:00:00+0800"}) {
    EXPECT_FALSE(Time::Parse(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace fq

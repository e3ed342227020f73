// RFC 3339 parsing: whatever parses formats back to a text that parses to the same instant.
#include <cstdint>
#include <string>

#include "base/time.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto t = Time::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!t.ok()) return 0;
  auto again = Time::Parse(t->Format());
  if (!again.ok() || again->UnixSeconds() != t->UnixSeconds() || again->Nanos() != t->Nanos()) {
    __builtin_trap();
  }
  // In UTC the text stays four-digit RFC 3339 for every instant from year 1 on.
  constexpr int64_t kYearOne = -62135596800;
  if (t->UnixSeconds() >= kYearOne && !Time::Parse(t->UTC().Format()).ok()) __builtin_trap();
  return 0;
}

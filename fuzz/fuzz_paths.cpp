// Path cleaning and the package path rules: cleaning is idempotent and a path accepted as
// safe never leaves its base.
#include <cstdint>
#include <string>

#include "base/path.h"
#include "install/package.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string p(reinterpret_cast<const char*>(data), size);
  std::string once = path::Clean(p);
  if (path::Clean(once) != once) __builtin_trap();
  auto safe = install::SafeRelative(p);
  if (safe.ok()) {
    if (path::IsAbs(*safe) || *safe == "." || path::EscapesBase(*safe)) __builtin_trap();
    auto rel = path::Rel("/base", path::Join("/base", *safe));
    if (!rel.ok() || path::EscapesBase(*rel)) __builtin_trap();
  }
  (void)install::ExpectedMediaType(p);
  (void)install::IsLikelyBinary(p);
  return 0;
}

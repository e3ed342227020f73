/*
 * Maps user text to a module ID in kModules and IDs to their 1-based positions. NormalizeModule
 * accepts an ID, or a number with an optional "module-" or "module" prefix; ModuleNumber returns 0
 * for an unknown ID.
 */
#include "lab/modules.h"

#include <cstdint>

#include "base/text.h"

namespace fq::lab {

namespace {

/// A whole decimal integer with an optional sign and nothing else; false on anything else
/// (blanks, empty text, overflow).
bool ParseDecimal(std::string_view s, int64_t* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // Checked before multiplying: any n up to this bound times 10 plus 9 still fits in int64_t.
    if (n > (INT64_MAX - 9) / 10) return false;
    n = n * 10 + (c - '0');
  }
  *out = negative ? -n : n;
  return true;
}

}  // namespace

Result<std::string> NormalizeModule(std::string_view text) {
  const std::string t = ToLower(TrimSpace(text));
  for (std::string_view id : kModules) {
    if (t == id) return std::string(id);
  }
  std::string_view rest = t;
  // "module-" is stripped before "module"; in the other order "module-2" would leave "-2", which
  // parses as negative and is rejected.
  if (StartsWith(rest, "module-")) rest.remove_prefix(7);
  if (StartsWith(rest, "module")) rest.remove_prefix(6);
  int64_t n = 0;
  // "Module-3", "module3", "3" and "+3" all select kModules[2]; 0 or anything past the table's
  // size falls through to the error.
  if (ParseDecimal(rest, &n) && n >= 1 && n <= static_cast<int64_t>(kModules.size())) {
    return std::string(kModules[n - 1]);
  }
  return Error("unknown FernQuill lab module " + Quote(t));
}

int ModuleNumber(std::string_view module_id) {
  for (size_t i = 0; i < kModules.size(); ++i) {
    if (kModules[i] == module_id) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace fq::lab

/*
 * Builds the list of Skill roots from a fixed table of locations under the home and working
 * directories, narrows a root list by a target word for a scan or an install, and checks that a
 * root directory can be written. Detect turns each table row into an absolute path, skips any path
 * that repeats an earlier one ignoring letter case, and sorts the result. FilterForScan and Select
 * share the target-word check and the error messages, but they use different rules for which roots
 * qualify. Only EnsureWritable touches the disk, through the FileSystem it is given.
 */
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "base/path.h"
#include "base/text.h"

namespace fq::platform {

namespace {

// Chooses which of Detect's two directory arguments a table row's relative path is joined to.
enum class Base { kHome, kWork };

struct DetectionRow {
  std::string_view platform;
  std::string_view scope;
  Base base;
  std::string_view rel;
};

// The fixed detection table; its order decides which row wins when two rows name the same
// directory (home equal to the working directory, for instance).
constexpr std::array<DetectionRow, 9> kDetectionTable = {{
    {"codex", "user", Base::kHome, ".codex/skills"},
    {"codex", "user-shared", Base::kHome, ".agents/skills"},
    {"codex", "project", Base::kWork, ".codex/skills"},
    {"codex", "project-shared", Base::kWork, ".agents/skills"},
    {"claude", "user", Base::kHome, ".claude/skills"},
    {"claude", "project", Base::kWork, ".claude/skills"},
    {"workbuddy", "user", Base::kHome, ".workbuddy/skills"},
    {"workbuddy", "marketplace", Base::kHome, ".workbuddy/skills-marketplace/skills"},
    {"workbuddy", "project", Base::kWork, ".workbuddy/skills"},
}};

// Cleaned and lower-cased, so "/H/x" and "/h/x" give the same key and the later table row is
// dropped.
std::string DetectionKey(std::string_view p) {
  return ToLower(path::Clean(p));
}

Error UnsupportedTarget(std::string_view word) {
  return Error("unsupported target " + Quote(word) +
               "; use codex, claude, workbuddy, custom, or all");
}

Error NoRootConfigured(std::string_view word) {
  return Error("no " + std::string(word) + " root configured");
}

}  // namespace

bool IsPlatform(std::string_view word) {
  return std::find(kPlatforms.begin(), kPlatforms.end(), word) != kPlatforms.end();
}

std::vector<model::Root> Detect(const std::string& home, const std::string& work_dir) {
  std::vector<model::Root> out;
  std::unordered_set<std::string> seen;
  for (const DetectionRow& row : kDetectionTable) {
    // With home "/h" and work_dir "/h", the project rows resolve to the same paths as the user
    // rows above them and fail the seen check below.
    const std::string& base = row.base == Base::kHome ? home : work_dir;
    auto abs = path::Abs(path::Join(base, path::FromSlash(row.rel)));
    // A row whose path cannot be made absolute is left out; the rest of the detection still goes
    // ahead.
    if (!abs.ok()) continue;
    if (!seen.insert(DetectionKey(*abs)).second) continue;
    out.push_back({0, std::string(row.platform), std::string(row.scope), *abs, false});
  }
  std::stable_sort(out.begin(), out.end(), [](const model::Root& a, const model::Root& b) {
    if (a.Platform != b.Platform) return a.Platform < b.Platform;
    return a.Scope < b.Scope;
  });
  return out;
}

Result<std::vector<model::Root>> FilterForScan(const std::vector<model::Root>& roots,
                                               std::string_view target) {
  const std::string word = ToLower(TrimSpace(target));
  // Returns the roots as given, even an empty list, without the no-root error.
  if (word == kAllTarget) return roots;
  if (!IsPlatform(word)) return UnsupportedTarget(word);
  std::vector<model::Root> out;
  for (const model::Root& r : roots) {
    // Exact comparison with the lower-cased word, so a root labelled "Codex" is not matched.
    if (r.Platform == word) out.push_back(r);
  }
  if (out.empty()) return NoRootConfigured(word);
  return out;
}

Result<std::vector<model::Root>> Select(const std::vector<model::Root>& roots,
                                        std::string_view target) {
  const std::string word = ToLower(target);
  const bool all = word == kAllTarget;
  if (!all && !IsPlatform(word)) return UnsupportedTarget(word);
  std::vector<model::Root> out;
  std::unordered_set<std::string> seen;
  for (const model::Root& r : roots) {
    // Only scope "user" or the exact platform label "custom" qualifies, so a root labelled
    // "Custom" is never an install target.
    if (r.Scope != "user" && r.Platform != "custom") continue;
    if (all) {
      // The key is the platform plus the lower-cased path, so two custom roots "/c1" and "/C1"
      // keep only the first one. A platform word skips this check and returns both.
      if (seen.insert(r.Platform + "|" + ToLower(r.Path)).second) out.push_back(r);
    } else if (r.Platform == word) {
      out.push_back(r);
    }
  }
  // "all" may return an empty list; only a platform word with no target is an error.
  if (!all && out.empty()) return NoRootConfigured(word);
  return out;
}

Status EnsureWritable(FileSystem& fs, const model::Root& root) {
  FQ_TRY(fs.MkdirAll(root.Path, 0755));
  // Each attempt draws a new random suffix, so a clash with an existing name just moves on to the
  // next attempt, up to 100 tries.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string probe =
        path::Join(root.Path, std::string(kWriteProbePrefix) + RandomSuffix());
    auto file = fs.Create(probe, 0600, /*exclusive=*/true);
    if (!file.ok()) {
      // An exclusive create reports EEXIST instead of opening a file that already exists, so no
      // existing file in the root is ever touched.
      if (file.error().HasErrno(EEXIST)) continue;
      return std::move(file).error();
    }
    (void)(*file)->Close();
    return fs.Remove(probe);
  }
  return Error("create write probe in " + root.Path + ": too many name clashes");
}

}  // namespace fq::platform

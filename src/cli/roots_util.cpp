/*
 * Supplies the shared root list and the path forms that commands compare. AllRoots appends the
 * stored roots after the detected ones and drops every root whose NormalizedPath key was already
 * seen.
 */
#include "cli/roots_util.h"

#include <unordered_set>

#include "base/path.h"
#include "base/text.h"
#include "platform/platform.h"

namespace fq::cli {

Result<std::vector<model::Root>> AllRoots(App& app) {
  std::vector<model::Root> all = platform::Detect(app.home, app.workDir);
  FQ_ASSIGN_OR_RETURN(std::vector<model::Root> stored, app.store.Roots());
  all.insert(all.end(), stored.begin(), stored.end());
  std::vector<model::Root> out;
  std::unordered_set<std::string> seen;
  for (model::Root& r : all) {
    if (seen.insert(NormalizedPath(r.Path)).second) out.push_back(std::move(r));
  }
  return out;
}

bool SamePath(std::string_view a, std::string_view b) {
  auto absolute = [](std::string_view p) {
    auto abs = path::Abs(p);
    // When path::Abs fails, the cleaned input is used, so that path stays relative in the
    // comparison.
    return abs.ok() ? *abs : path::Clean(p);
  };
  return EqualFold(absolute(a), absolute(b));
}

std::string NormalizedPath(std::string_view p) {
  return ToLower(path::Clean(p));
}

std::string AbsFromWorkDir(const App& app, std::string_view p) {
  // Absolute input is only cleaned, never joined to the working directory.
  if (path::IsAbs(p)) return path::Clean(p);
  return path::AbsFrom(app.workDir, p);
}

}  // namespace fq::cli

/*
 * Computes a manifest's identity digest by writing skill ID, source commit and the ordered path
 * and digest pairs as compact JSON, then hashing that text.
 */
#include "install/package_identity.h"

#include <algorithm>

#include "base/json_writer.h"
#include "base/sha256.h"
#include "base/text.h"

namespace fq::install {

std::string PackageIdentity(const model::Manifest& manifest, bool sorted) {
  std::vector<model::ManifestFile> files = manifest.Files;
  if (sorted) {
    // The sort works on a copy, so the caller's manifest keeps its order; std::string comparison
    // puts "B.md" before "a<&>.md" before "b.md".
    std::stable_sort(files.begin(), files.end(),
                     [](const auto& a, const auto& b) { return a.Path < b.Path; });
  }
  JsonWriter w;
  w.BeginObject().Key("skillId").String(manifest.SkillID);
  w.Key("sourceCommit").String(manifest.SourceCommit);
  w.Key("files").BeginArray();
  for (const auto& f : files) w.BeginArray().String(f.Path).String(AsciiLower(f.SHA256)).EndArray();
  w.EndArray().EndObject();
  return Sha256Hex(w.str());
}

}  // namespace fq::install

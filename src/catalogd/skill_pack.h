#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"
#include "base/json_reader.h"
#include "model/catalog.h"

namespace fq::catalogd {

/// The manifest fields of a package that do not come from its files.
struct PackInfo {
  std::string skill_id;
  std::string version;
  std::string source_url;
  std::string source_commit;
  std::string license;
  std::string created_at;
};

/// The PackInfo of a catalog record (skill.json): "id", "latestVersion", "sourceUrl",
/// "sourceCommit" and "license"; keys that are missing or not text give empty fields.
PackInfo PackInfoFromRecord(const Json& record, const std::string& created_at);

/// A package as the catalog serves it: the ZIP archive and the manifest that describes it.
struct PackedSkill {
  model::Manifest manifest;
  std::string package;
};

/// Packs the regular files under `dir` (paths relative to it, in byte order) into a ZIP
/// package and its manifest: per-file SHA-256, size and media type, the total size and the
/// package identity digest.
///
/// A package is only useful if the client accepts it, so packing refuses exactly what the
/// client's verifier refuses, with the verifier's own messages: links and special files are
/// refused while walking the folder (they cannot be packed at all), the file count and the
/// expanded size are checked from the file sizes before anything is read, and the finished
/// package then goes through the client's `ExtractVerified` in memory, which reports unsafe
/// names, unsupported types, binary content and duplicate names. Paths in the messages are
/// relative to `dir`; callers name `dir` as context.
Result<PackedSkill> PackSkill(FileSystem& fs, const std::string& dir, const PackInfo& info);

}  // namespace fq::catalogd

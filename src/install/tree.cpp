#include "install/tree.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/path.h"
#include "base/sha256.h"

namespace fq::install {

namespace {

/// Walks the folder once and calls `on_file` for every entry that is neither a directory nor
/// a link; a link anywhere ends the walk with "symbolic link blocked".
template <typename OnFile>
Status WalkFiles(FileSystem& fs, const std::string& dir, OnFile&& on_file) {
  return Walk(fs, dir, [&](const WalkEntry& e) -> Status {
    if (e.type == FileType::kSymlink) {
      return Error("symbolic link blocked: " + path::Join(dir, e.rel));
    }
    if (e.type == FileType::kDirectory) return Ok();
    return on_file(e);
  });
}

}  // namespace

Result<std::string> HashTree(FileSystem& fs, const std::string& dir) {
  std::vector<std::pair<std::string, std::string>> pairs;  // "/" path, file digest
  Status walked = WalkFiles(fs, dir, [&](const WalkEntry& e) -> Status {
    // The folder itself may be a file; its own name then decides the exclusion.
    const std::string name = e.rel == "." ? path::Base(dir) : path::Base(e.rel);
    if (name == kManifestFileName) return Ok();
    FQ_ASSIGN_OR_RETURN(std::string digest, HashFile(fs, e.path));
    pairs.emplace_back(path::ToSlash(e.rel), std::move(digest));
    return Ok();
  });
  if (!walked.ok()) return std::move(walked).error();

  std::sort(pairs.begin(), pairs.end());
  Sha256 total;
  const std::string_view zero("\0", 1);
  for (const auto& [rel, digest] : pairs) {
    total.Update(rel);
    total.Update(zero);
    total.Update(digest);
    total.Update(zero);
  }
  return total.HexDigest();
}

Result<TreeFigures> TreeStats(FileSystem& fs, const std::string& dir) {
  TreeFigures figures;
  FQ_TRY(WalkFiles(fs, dir, [&](const WalkEntry& e) -> Status {
    FQ_ASSIGN_OR_RETURN(FileInfo info, fs.Lstat(e.path));
    ++figures.files;
    figures.bytes += info.size;
    return Ok();
  }));
  return figures;
}

}  // namespace fq::install

/*
 * Fingerprints the files of a lab tree so later changes can be detected. CollectFiles walks a
 * directory, refuses links and special files, digests each regular file the filter admits through
 * DigestFile, and sorts the entries by path. HashDigests folds such a list into one hex hash.
 * TakeControlSnapshot applies this to the pytest control files of a lab root, VerifyControlFiles
 * compares a fresh snapshot with the one stored in the metadata, and FixtureHash folds the
 * scenario-packs folder the same way.
 */
#include "lab/digests.h"

#include <algorithm>

#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "lab/paths.h"

namespace fq::lab {

namespace {

// Turns every backslash into "/", so a relative path of a\b/f becomes "a/b/f" and the filters and
// stored paths see one separator.
std::string Slashed(std::string_view p) {
  std::string out(p);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

bool IsControlFile(std::string_view rel) {
  // Lower-cased first, so "Tests/x.py" or "PYTEST.INI" match the lower-case names below.
  const std::string p = ToLower(Slashed(rel));
  // These names are matched against the whole path, so they count only at the root:
  // "sub/pytest.ini" is not a control file.
  if (p == "pyproject.toml" || p == "pytest.ini" || p == "setup.cfg" || p == "tox.ini") {
    return true;
  }
  // With no slash the whole path is the last component.
  size_t slash = p.rfind('/');
  std::string_view last =
      slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
  if (last == "conftest.py" || last == "sitecustomize.py" || last == "usercustomize.py" ||
      last == "pytest.py") {
    return true;
  }
  // Only .py files below tests/, at any depth, count; data files there, such as JSON, do not.
  return StartsWith(p, "tests/") && EndsWith(p, ".py");
}

Result<FileDigest> DigestFile(FileSystem& fs, const std::string& p, std::string_view rel) {
  // Lstat reports a link as a link instead of following it, so a link is refused below rather than
  // its target being hashed.
  FQ_ASSIGN_OR_RETURN(FileInfo info, fs.Lstat(p));
  if (!info.IsRegular()) return Error("evidence path is not a regular file: " + p);
  FQ_ASSIGN_OR_RETURN(std::string sha, HashFile(fs, p));
  return FileDigest{Slashed(rel), std::move(sha), info.size};
}

Result<std::vector<FileDigest>> CollectFiles(FileSystem& fs, const std::string& base,
                                             const std::function<bool(std::string_view)>& accept) {
  std::vector<FileDigest> out;
  // An error returned from the callback ends the walk, so the first link or special file met fails
  // the whole collection.
  FQ_TRY(Walk(fs, base, [&](const WalkEntry& e) -> Status {
    switch (e.type) {
      case FileType::kSymlink:
        return Error("symbolic link blocked: " + e.path);
      case FileType::kDirectory:
        return Ok();
      case FileType::kOther:
        return Error("unsupported file type: " + e.path);
      case FileType::kRegular:
        break;
    }
    const std::string rel = Slashed(e.rel);
    // The filter runs only after the type checks, so a link fails the walk even where accept would
    // have skipped it.
    if (!accept(rel)) return Ok();
    FQ_ASSIGN_OR_RETURN(FileDigest d, DigestFile(fs, e.path, rel));
    out.push_back(std::move(d));
    return Ok();
  }));
  // String comparison gives byte order, in which upper-case letters come first: "Tests/x.py" sorts
  // before "docs/conftest.py".
  std::sort(out.begin(), out.end(),
            [](const FileDigest& a, const FileDigest& b) { return a.Path < b.Path; });
  return out;
}

std::string HashDigests(const std::vector<FileDigest>& list) {
  Sha256 h;
  // A one-byte view holding NUL; a view built from "\0" alone would be empty.
  const std::string_view zero("\0", 1);
  for (const FileDigest& d : list) {
    h.Update(d.Path);
    // The NUL after each field marks where it ends, so "ab" then "c" and "a" then "bc" feed
    // different bytes.
    h.Update(zero);
    h.Update(d.SHA256);
    h.Update(zero);
    h.Update(std::to_string(d.Size));
    h.Update(zero);
  }
  return h.HexDigest();
}

Result<ControlSnapshot> TakeControlSnapshot(FileSystem& fs, const std::string& root) {
  FQ_ASSIGN_OR_RETURN(std::vector<FileDigest> files, CollectFiles(fs, root, IsControlFile));
  std::string hash = HashDigests(files);
  return ControlSnapshot{std::move(files), std::move(hash)};
}

Status VerifyControlFiles(FileSystem& fs, const std::string& root, const Metadata& m) {
  FQ_ASSIGN_OR_RETURN(ControlSnapshot now, TakeControlSnapshot(fs, root));
  // Both the aggregate hash and the per-file list must match; adding, removing, renaming or
  // editing a control file changes the list.
  if (now.hash != m.TestSuiteHash || now.files != m.ControlFiles) {
    return Error("official test controls changed; reinitialize the lab before running it");
  }
  return Ok();
}

Result<std::string> FixtureHash(FileSystem& fs, const std::string& root) {
  const std::string dir = path::Join(root, "scenario-packs");
  FQ_ASSIGN_OR_RETURN(bool exists, DirectoryExists(fs, dir));
  // A missing folder hashes as the empty list, which is the same value an empty folder gives.
  if (!exists) return HashDigests({});
  FQ_ASSIGN_OR_RETURN(std::vector<FileDigest> files,
                      CollectFiles(fs, dir, [](std::string_view) { return true; }));
  return HashDigests(files);
}

}  // namespace fq::lab

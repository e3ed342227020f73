#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "lab/records.h"

namespace fq::lab {

/// Whether a lab file decides how pytest runs: the root's pyproject.toml, pytest.ini,
/// setup.cfg or tox.ini; conftest.py, sitecustomize.py, usercustomize.py or pytest.py at any
/// depth; any .py file under tests/. `rel` uses "/" separators; letter case is ignored.
bool IsControlFile(std::string_view rel);

/// `DigestFile`: the digest of the regular file at `p` (a link is refused with
/// "evidence path is not a regular file: %s"), recorded under `rel` with "/" separators.
/// The content is streamed, so any size is hashed in constant memory; the size is the one
/// the status reported.
Result<FileDigest> DigestFile(FileSystem& fs, const std::string& p, std::string_view rel);

/// `collectFiles`: digests of the regular files under `base` whose relative path `accept`
/// admits, sorted by path bytes. The whole tree is walked and every entry is checked,
/// accepted or not: a symbolic link anywhere ("symbolic link blocked: %s") or a special file
/// ("unsupported file type: %s") fails the collection, so nothing can hide behind a link.
Result<std::vector<FileDigest>> CollectFiles(FileSystem& fs, const std::string& base,
                                             const std::function<bool(std::string_view)>& accept);

/// `hashDigests`: SHA-256 over path, NUL, sha256, NUL, decimal size, NUL for every entry in
/// list order, as lower-case hex.
std::string HashDigests(const std::vector<FileDigest>& list);

/// The control manifest of a lab root and its test-suite hash.
struct ControlSnapshot {
  std::vector<FileDigest> files;
  std::string hash;
};
/// `controlSnapshot`: the control files of the lab root and their aggregate hash.
Result<ControlSnapshot> TakeControlSnapshot(FileSystem& fs, const std::string& root);

/// `VerifyControlFiles`: fails with "official test controls changed; reinitialize the lab
/// before running it" unless the control files are exactly those recorded in `m`.
Status VerifyControlFiles(FileSystem& fs, const std::string& root, const Metadata& m);

/// `FixtureHash`: hashDigests of every file under the root's "scenario-packs" folder
/// (paths relative to that folder); the hash of the empty list when there is no such folder.
Result<std::string> FixtureHash(FileSystem& fs, const std::string& root);

}  // namespace fq::lab

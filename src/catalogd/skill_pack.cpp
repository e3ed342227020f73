/*
 * Turns a folder of regular files into a ZIP package plus its manifest, then checks the result by
 * running the client's own verifier over it. FindFiles walks the folder and sizes each file.
 * PackSkill checks the count and size limits, reads and hashes each file into manifest entries and
 * ZIP members, and writes the archive with WriteZip. It then reopens the archive and extracts it
 * into DiscardFileSystem, which accepts every write and keeps none. Any verifier refusal is
 * returned unchanged, so packing fails exactly where installing would.
 */
#include "catalogd/skill_pack.h"

#include <cerrno>

#include <algorithm>
#include <vector>

#include "base/path.h"
#include "base/sha256.h"
#include "catalogd/zip_writer.h"
#include "install/package.h"
#include "install/package_identity.h"

namespace fq::catalogd {

namespace {

// A file handle that accepts and forgets everything written to it.
class DiscardHandle : public WriteHandle {
 public:
  Status Write(std::string_view) override { return Ok(); }
  Status Close() override { return Ok(); }
};

// A file system in which folders and files can be made but nothing is kept: the client's
// verifier runs over a package with it to judge the package without writing a byte.
class DiscardFileSystem : public FileSystem {
 public:
  // Every lookup reports ENOENT, so each path looks absent to the verifier; only the calls that
  // make or change things succeed.
  Result<FileInfo> Stat(const std::string& p) override { return Missing("stat", p); }
  Result<FileInfo> Lstat(const std::string& p) override { return Missing("lstat", p); }
  Result<std::vector<DirEntry>> ReadDir(const std::string& p) override {
    return Missing("open", p);
  }
  Status Mkdir(const std::string&, mode_t) override { return Ok(); }
  Status MkdirAll(const std::string&, mode_t) override { return Ok(); }
  Status Rename(const std::string&, const std::string&) override { return Ok(); }
  Status Remove(const std::string&) override { return Ok(); }
  Status RemoveAll(const std::string&) override { return Ok(); }
  Status Chmod(const std::string&, mode_t) override { return Ok(); }
  Result<std::unique_ptr<ReadHandle>> OpenRead(const std::string& p) override {
    return Missing("open", p);
  }
  Result<std::unique_ptr<WriteHandle>> Create(const std::string&, mode_t, bool) override {
    // Each created file gets a fresh handle whose writes succeed and are dropped, so extraction
    // uses neither disk nor memory for file contents.
    return std::unique_ptr<WriteHandle>(new DiscardHandle());
  }

 private:
  // Failures take the form of a system error with ENOENT that names the operation and path, as a
  // real file system's would.
  static Error Missing(const std::string& op, const std::string& p) {
    return SysError(op, p, ENOENT);
  }
};

std::string TextField(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // A key that is absent or holds a non-string (number, null, object) yields an empty string
  // rather than an error.
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct FoundFile {
  std::string rel;
  std::string path;
  int64_t size = 0;
};

// The regular files under `dir` with their sizes, in byte order of their relative paths.
Result<std::vector<FoundFile>> FindFiles(FileSystem& fs, const std::string& dir) {
  // Lstat does not follow links, so a root that is itself a symbolic link is refused as "not a
  // folder".
  FQ_ASSIGN_OR_RETURN(FileInfo root, fs.Lstat(dir));
  if (!root.IsDir()) return Error("not a folder");
  std::vector<FoundFile> files;
  FQ_TRY(Walk(fs, dir, [&](const WalkEntry& e) -> Status {
    // "." is the root itself, and directories add nothing, so empty folders leave no trace in the
    // package.
    if (e.rel == "." || e.type == FileType::kDirectory) return Ok();
    if (e.type == FileType::kSymlink) return Error("symbolic link blocked: " + e.rel);
    if (e.type != FileType::kRegular) return Error("unsupported ZIP entry: " + e.rel);
    // This size only feeds the early limit checks; the manifest later records the length of the
    // bytes actually read.
    FQ_ASSIGN_OR_RETURN(FileInfo info, fs.Lstat(e.path));
    files.push_back({e.rel, e.path, info.size});
    return Ok();
  }));
  // std::string comparison is bytewise, so uppercase sorts before lowercase: "LICENSE" <
  // "SKILL.md" < "scripts/a-b.sh".
  std::sort(files.begin(), files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.rel < b.rel; });
  return files;
}

std::string ExpandedLimitMessage() {
  // Integer division of the byte limit gives whole mebibytes; with a 5 MiB limit this reads
  // "manifest exceeds 5 MiB expanded limit", the verifier's wording.
  return "manifest exceeds " + std::to_string(install::kMaxExpandedBytes / (1024 * 1024)) +
         " MiB expanded limit";
}

}  // namespace

PackInfo PackInfoFromRecord(const Json& record, const std::string& created_at) {
  PackInfo info;
  info.skill_id = TextField(record, "id");
  info.version = TextField(record, "latestVersion");
  info.source_url = TextField(record, "sourceUrl");
  info.source_commit = TextField(record, "sourceCommit");
  info.license = TextField(record, "license");
  info.created_at = created_at;
  return info;
}

Result<PackedSkill> PackSkill(FileSystem& fs, const std::string& dir, const PackInfo& info) {
  FQ_ASSIGN_OR_RETURN(std::vector<FoundFile> files, FindFiles(fs, dir));
  // The same limits the verifier applies first, checked here before any file is read so
  // that an oversized folder costs no memory.
  if (files.empty() || files.size() > install::kMaxManifestFiles) {
    return Error("manifest file count outside 1.." + std::to_string(install::kMaxManifestFiles));
  }
  int64_t total = 0;
  // Sums the measured sizes, so a total over the limit stops here before a single file is read.
  for (const FoundFile& f : files) total += f.size;
  if (total > install::kMaxExpandedBytes) return Error(ExpandedLimitMessage());

  PackedSkill out;
  model::Manifest& m = out.manifest;
  m.SchemaVersion = 1;
  m.SkillID = info.skill_id;
  m.Version = info.version;
  m.SourceURL = info.source_url;
  m.SourceCommit = info.source_commit;
  m.License = info.license;
  m.CreatedAt = info.created_at;
  std::vector<ZipMember> members;
  members.reserve(files.size());
  for (const FoundFile& f : files) {
    FQ_ASSIGN_OR_RETURN(std::string data, ReadFile(fs, f.path));
    const auto size = static_cast<int64_t>(data.size());
    // The hash is taken before the data is moved into the ZIP member below; swapping the two lines
    // would hash an emptied string.
    m.Files.push_back({f.rel, Sha256Hex(data), size, install::ExpectedMediaType(f.rel)});
    m.TotalBytes += size;
    members.push_back({f.rel, std::move(data), false});
  }
  // A file that grew after it was measured.
  if (m.TotalBytes > install::kMaxExpandedBytes) return Error(ExpandedLimitMessage());
  // Computed only after Files and TotalBytes are complete, because the identity is derived from
  // the manifest.
  m.PackageSHA256 = install::PackageIdentity(m, true);
  FQ_ASSIGN_OR_RETURN(out.package, WriteZip(members));

  // Reopens the finished bytes as a client would receive them, so the check covers the archive
  // itself and not just the members before zipping.
  FQ_ASSIGN_OR_RETURN(std::unique_ptr<install::Package> opened, install::OpenPackage(out.package));
  DiscardFileSystem discard;
  // "/package" is only a destination name inside the discard file system; any verifier error comes
  // back as is, with paths relative to dir.
  FQ_TRY(install::ExtractVerified(discard, *opened, "/package", m));
  return out;
}

}  // namespace fq::catalogd

/*
 * Opens catalog packages as in-memory ZIP archives with libzip and extracts them only after
 * checking them against their manifest. ExtractVerified first validates the manifest alone:
 * schema, identity digest, file count, declared total, and each path's safety, media type and
 * uniqueness. It then walks the archive entries, matching each to a manifest file by a case-folded
 * key. Links, unknown kinds and duplicates are rejected, and size, text-only content and SHA-256
 * are checked before a file is written. Last it checks that every listed file appeared, that sizes
 * add up, and writes the manifest copy.
 */
#include "install/package.h"

#include <sys/stat.h>
#include <zip.h>

#include <map>
#include <set>

#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "install/package_identity.h"

namespace fq::install {

namespace {

// Owns the libzip handle; zip_discard closes the archive without writing any changes back.
class ZipPackage : public Package {
 public:
  explicit ZipPackage(zip_t* za) : za_(za) {}
  ~ZipPackage() override { zip_discard(za_); }
  zip_t* za() { return za_; }

 private:
  zip_t* za_;
};

// Converts a libzip error record into an Error and then releases the record, so the record must
// not be used afterwards.
Error ZipError(zip_error_t* err) {
  Error e(zip_error_strerror(err));
  zip_error_fini(err);
  return e;
}

Error ArchiveError(zip_t* za) {
  return Error(zip_strerror(za));
}

// The type of an entry as its recorded attributes say: the Unix mode for archives made on
// Unix or macOS, the MS-DOS directory bit for FAT and NTFS; a name ending in "/" is a folder.
enum class EntryKind { kRegular, kDirectory, kSymlink, kOther };

// A link mode outranks a trailing slash, and a slash outranks any other odd mode. A Unix entry
// named "d/" with an unusual mode is therefore a directory. Unreadable attributes or another
// origin system leave only the name to decide.
EntryKind KindOf(zip_t* za, zip_uint64_t index, std::string_view name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  bool symlink = false, dir = false, other = false;
  if (zip_file_get_external_attributes(za, index, 0, &opsys, &attr) == 0) {
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_MACINTOSH) {
      // Unix-style archives keep st_mode in the upper 16 bits of the external attributes; a mode
      // of 0 counts as regular.
      const zip_uint32_t mode = attr >> 16;
      switch (mode & S_IFMT) {
        case S_IFLNK:
          symlink = true;
          break;
        case S_IFDIR:
          dir = true;
          break;
        case S_IFREG:
        case 0:
          break;
        default:
          other = true;
          break;
      }
    } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS ||
               opsys == ZIP_OPSYS_VFAT) {
      dir = (attr & 0x10) != 0;
    }
  }
  if (!name.empty() && name.back() == '/') dir = true;
  if (symlink) return EntryKind::kSymlink;
  if (dir) return EntryKind::kDirectory;
  if (other) return EntryKind::kOther;
  return EntryKind::kRegular;
}

std::string KeyOf(const std::string& cleaned) {
  // Keys fold separators and case, so "Docs/A.md" and "docs/a.md" collide. The duplicate and
  // lookup checks depend on this.
  return ToLower(path::ToSlash(cleaned));
}

// Reads at most `limit` bytes of an entry, reading on to the end of the entry's data when it
// is shorter, so that the archive's checksum check runs.
Result<std::string> ReadEntry(zip_t* za, zip_uint64_t index, size_t limit) {
  zip_file_t* zf = zip_fopen_index(za, index, 0);
  if (zf == nullptr) return ArchiveError(za);
  std::string data;
  data.resize(limit);
  size_t have = 0;
  // Reading stops at the limit. Because the caller asks for Size+1, an entry longer than its
  // declared size returns one extra byte.
  while (have < limit) {
    zip_int64_t n = zip_fread(zf, data.data() + have, limit - have);
    if (n < 0) {
      Error e(zip_file_strerror(zf));
      zip_fclose(zf);
      return e;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  zip_fclose(zf);
  data.resize(have);
  return data;
}

bool EqualHex(std::string_view a, std::string_view b) {
  // Digests compare without regard to case, so upper-case hex in a manifest is accepted.
  return AsciiLower(a) == AsciiLower(b);
}

}  // namespace

Result<std::unique_ptr<Package>> OpenPackage(std::string_view bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // A free flag of 0 leaves the bytes owned by the caller.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) return Error::Wrap("invalid ZIP package", ZipError(&err));
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (za == nullptr) {
    // When the open fails the source is still this function's to free; once the open succeeds, the
    // archive owns it.
    zip_source_free(src);
    return Error::Wrap("invalid ZIP package", ZipError(&err));
  }
  zip_error_fini(&err);
  return std::unique_ptr<Package>(new ZipPackage(za));
}

Result<std::string> SafeRelative(std::string_view given) {
  std::string slashed;
  // slashed receives the input with its separators normalised, so the error for "a\..\..\x" shows
  // "a/../../x".
  std::optional<std::string> cleaned = path::CleanInsideName(given, &slashed);
  if (!cleaned) return Error("unsafe path " + Quote(slashed));
  return *cleaned;
}

std::string ExpectedMediaType(std::string_view p) {
  static const std::map<std::string, std::string, std::less<>> kTypes = {
      {".md", "text/markdown"},      {".mdx", "text/mdx"},          {".txt", "text/plain"},
      {".json", "application/json"}, {".yaml", "application/yaml"}, {".yml", "application/yaml"},
      {".toml", "application/toml"}, {".ini", "text/plain"},        {".cfg", "text/plain"},
      {".conf", "text/plain"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".cjs", "text/javascript"},   {".ts", "text/typescript"},    {".tsx", "text/typescript"},
      {".jsx", "text/javascript"},   {".py", "text/x-python"},      {".sh", "application/x-sh"},
      {".ps1", "text/plain"},        {".bat", "text/plain"},        {".cmd", "text/plain"},
      {".sql", "application/sql"},   {".xml", "application/xml"},   {".csv", "text/csv"},
      {".html", "text/html"},        {".css", "text/css"},          {".svg", "image/svg+xml"},
  };
  static const std::set<std::string, std::less<>> kLegal = {"license", "notice", "copying",
                                                            "authors", "contributors"};
  // Both slash kinds split the path. Only the final extension of the last component decides, so
  // "LICENSE.md" goes through the table, not the legal names.
  size_t sep = p.find_last_of("/\\");
  std::string_view last = sep == std::string_view::npos ? p : p.substr(sep + 1);
  size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) {
    auto it = kTypes.find(ToLower(last.substr(dot)));
    return it == kTypes.end() ? "" : it->second;
  }
  // A name without a dot passes only if it is a legal name, compared lower-cased; "Makefile" gives
  // "". A leading-dot name such as ".gitignore" is looked up whole as an extension and gives "".
  return kLegal.count(ToLower(last)) != 0 ? "text/plain" : "";
}

bool IsLikelyBinary(std::string_view data) {
  // Only the first kBinarySniffBytes are scanned, so a zero byte just past the window is not seen.
  const std::string_view window = data.substr(0, kBinarySniffBytes);
  if (window.find('\0') != std::string_view::npos) return true;
  size_t pos = 0;
  while (pos < window.size()) {
    Rune r = DecodeRune(window.substr(pos));
    if (!r.valid) {
      // A character that the window cuts in two is judged on the whole data.
      Rune whole = DecodeRune(data.substr(pos));
      // The result is text only when the character decodes from the full data and runs past the
      // window's end. A valid three-byte character starting at the window's last byte passes,
      // while bad continuation bytes or a character cut by the end of the data count as binary.
      return !(whole.valid && pos + static_cast<size_t>(whole.len) > window.size());
    }
    pos += static_cast<size_t>(r.len);
  }
  return false;
}

Status VerifyManifestIdentity(const model::Manifest& m) {
  // The length is checked first, so a shortened digest gets its own message.
  if (m.PackageSHA256.size() != 64) return Error("invalid package identity");
  if (EqualHex(m.PackageSHA256, PackageIdentity(m, false)) ||
      EqualHex(m.PackageSHA256, PackageIdentity(m, true))) {
    return Ok();
  }
  // The third form applies only to single-file manifests. It hashes "skillId:sourceCommit:sha"
  // with the file digest lower-cased, and the comparison itself folds case.
  if (m.Files.size() == 1 &&
      EqualHex(m.PackageSHA256,
               Sha256Hex(m.SkillID + ":" + m.SourceCommit + ":" + AsciiLower(m.Files[0].SHA256)))) {
    return Ok();
  }
  return Error("package identity mismatch");
}

Status ExtractVerified(FileSystem& fs, Package& pkg, const std::string& dest,
                       const model::Manifest& m) {
  // The cast depends on pkg coming from OpenPackage, which creates only ZipPackage objects.
  zip_t* za = static_cast<ZipPackage&>(pkg).za();
  if (m.SchemaVersion != 1) {
    return Error("unsupported manifest schema " + std::to_string(m.SchemaVersion));
  }
  FQ_TRY(VerifyManifestIdentity(m));
  // All manifest-level limits are checked before the file system is touched.
  if (m.Files.empty() || m.Files.size() > kMaxManifestFiles) {
    return Error("manifest file count outside 1.." + std::to_string(kMaxManifestFiles));
  }
  if (m.TotalBytes > kMaxExpandedBytes) return Error("manifest exceeds 5 MiB expanded limit");

  // Manifest files by matching key.
  std::map<std::string, const model::ManifestFile*> expected;
  for (const model::ManifestFile& f : m.Files) {
    FQ_ASSIGN_OR_RETURN(std::string cleaned, SafeRelative(f.Path));
    if (f.Size < 0) return Error("negative size for " + f.Path);
    std::string want = ExpectedMediaType(cleaned);
    // Every path needs a known media type. A declared MediaType may be empty, but otherwise it
    // must equal the expected one.
    if (want.empty() || (!f.MediaType.empty() && f.MediaType != want)) {
      return Error("unsupported package type for " + f.Path);
    }
    // Keys fold case, so "SKILL.md" and "skill.MD" count as duplicates.
    if (!expected.emplace(KeyOf(cleaned), &f).second) {
      return Error("duplicate manifest path " + f.Path);
    }
  }

  // dest is created even when later checks fail.
  FQ_TRY(fs.MkdirAll(dest, 0755));
  std::set<std::string> present;
  int64_t total = 0;
  const zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return ArchiveError(za);
    const std::string name = raw;
    FQ_ASSIGN_OR_RETURN(std::string cleaned, SafeRelative(name));
    const std::string key = KeyOf(cleaned);
    // Only the root-level "fernquill-manifest.json", after case folding, is skipped and never
    // written. ".fernquill-manifest.json" or a nested copy falls through to the unlisted check.
    if (key == "fernquill-manifest.json") continue;
    auto it = expected.find(key);
    // The listing check comes before the kind check. A directory entry such as "docs/" therefore
    // fails unless its folded name is a listed file.
    if (it == expected.end()) return Error("ZIP contains unlisted file " + name);
    const model::ManifestFile& file = *it->second;
    const EntryKind kind = KindOf(za, index, name);
    if (kind == EntryKind::kSymlink) return Error("symbolic link blocked: " + name);
    // A directory entry under a listed file's name is skipped without marking that file present,
    // so the file is later reported missing.
    if (kind == EntryKind::kDirectory) continue;
    if (kind == EntryKind::kOther) return Error("unsupported ZIP entry: " + name);
    // Only regular entries reach present, and a second entry with the same folded key fails.
    if (!present.insert(key).second) return Error("duplicate ZIP entry " + name);

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) return ArchiveError(za);
    // The size recorded in the archive must be available and must equal the declared size, before
    // any data is read.
    if ((st.valid & ZIP_STAT_SIZE) == 0 || static_cast<int64_t>(st.size) != file.Size) {
      return Error("size mismatch for " + name);
    }
    total += file.Size;
    // The running total is checked against the limit before each entry is read.
    if (total > kMaxExpandedBytes) return Error("expanded package exceeds limit");

    const std::string target = path::Join(dest, cleaned);
    auto rel = path::Rel(dest, target);
    // The joined path is checked again, so a target that would resolve outside dest is refused
    // before any directory is made.
    if (!rel.ok() || path::EscapesBase(*rel)) return Error("path escaped destination: " + name);
    FQ_TRY(fs.MkdirAll(path::Dir(target), 0755));

    // An entry of the right size is read to its end, so libzip's CRC check runs; a longer entry
    // yields Size+1 bytes and fails below.
    FQ_ASSIGN_OR_RETURN(std::string data, ReadEntry(za, index, static_cast<size_t>(file.Size) + 1));
    if (static_cast<int64_t>(data.size()) != file.Size) return Error("size mismatch for " + name);
    if (IsLikelyBinary(data)) return Error("binary package entry blocked: " + name);
    if (!EqualHex(Sha256Hex(data), file.SHA256)) return Error("SHA-256 mismatch for " + name);
    // Files are written one at a time, so the ones written before a failure stay in dest.
    FQ_TRY(WriteFile(fs, target, data, 0644));
  }

  // The map iterates keys in order, so the missing file reported is the one with the smallest key.
  for (const auto& [key, file] : expected) {
    if (present.count(key) == 0) return Error("manifest file missing from ZIP: " + file->Path);
  }
  // This is an equality check, not a bound: a manifest declaring 2 for a single 1-byte file fails
  // here, after its files were written.
  if (m.TotalBytes != total) return Error("manifest totalBytes mismatch");
  // The manifest is written last, under the installed name rather than the archive's.
  return WriteFile(fs, path::Join(dest, kInstalledManifestName), model::EncodeManifestIndented(m),
                   0644);
}

}  // namespace fq::install

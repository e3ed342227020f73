// The ZIP reader for official lab archives (libzip, reading from memory).
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <set>

#include "base/path.h"
#include "base/text.h"
#include "lab/archive.h"
#include "lab/paths.h"

namespace fq::lab {

namespace {

// Deleters that let unique_ptr release libzip handles on every return path. zip_discard closes the
// archive without writing anything.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Frees the error after copying its text, so callers need not call zip_error_fini again.
std::string ZipErrorText(zip_error_t* e) {
  std::string text = zip_error_strerror(e);
  zip_error_fini(e);
  return ToLower(text);
}

enum class EntryType { kRegular, kDirectory, kSymlink, kOther };

/// The entry's type as its external attributes record it: the Unix mode in the upper 16 bits
/// for archives made on Unix or macOS, the MS-DOS directory bit for FAT and NTFS; a name
/// ending in "/" is always a directory.
EntryType TypeOf(zip_t* z, zip_uint64_t index, std::string_view name) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attrs = 0;
  bool dir = EndsWith(name, "/");
  if (zip_file_get_external_attributes(z, index, 0, &opsys, &attrs) == 0) {
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
      // Unix archives keep the st_mode bits in the upper 16 bits of the external attributes.
      const mode_t mode = attrs >> 16;
      switch (mode & S_IFMT) {
        case S_IFLNK:
          return EntryType::kSymlink;
        case S_IFDIR:
          dir = true;
          break;
        // A mode with no type bits is taken as a regular file.
        case 0:
        case S_IFREG:
          break;
        default:
          // FIFOs, devices and sockets are rejected, unless the name ends in "/", in which case
          // the entry stays a directory.
          if (!dir) return EntryType::kOther;
      }
    } else if (opsys == ZIP_OPSYS_DOS || opsys == ZIP_OPSYS_WINDOWS_NTFS ||
               opsys == ZIP_OPSYS_VFAT) {
      if (attrs & 0x10) dir = true;
    }
  }
  return dir ? EntryType::kDirectory : EntryType::kRegular;
}

/// Streams one entry into a new file, writing at most `limit` bytes.
Status CopyEntry(FileSystem& fs, zip_t* z, zip_uint64_t index, const std::string& target,
                 zip_uint64_t limit) {
  // The entry is read through libzip, which decompresses it.
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(z, index, 0));
  if (!entry) return Error(ToLower(zip_strerror(z)));
  FQ_ASSIGN_OR_RETURN(auto out, fs.Create(target, 0644, true));
  std::string buf(64 * 1024, '\0');
  zip_uint64_t written = 0;
  Status st;
  // The loop stops at the limit even if the entry yields more data. The caller passes the declared
  // size plus one, so an entry that expands past its declaration leaves an oversized file for the
  // later size check.
  while (st.ok() && written < limit) {
    zip_uint64_t want = std::min<zip_uint64_t>(buf.size(), limit - written);
    zip_int64_t n = zip_fread(entry.get(), buf.data(), want);
    if (n < 0) {
      st = Error(ToLower(zip_file_strerror(entry.get())));
      break;
    }
    // A read of zero bytes means the entry's data is exhausted.
    if (n == 0) break;
    st = out->Write(std::string_view(buf.data(), static_cast<size_t>(n)));
    written += static_cast<zip_uint64_t>(n);
  }
  // Close runs even after a failed read or write; the first failure wins, and otherwise a close
  // error is returned.
  Status closed = out->Close();
  if (!st.ok()) return st;
  return closed;
}

}  // namespace

Status ExtractArchive(FileSystem& fs, std::string_view archive, const std::string& target) {
  zip_error_t err;
  zip_error_init(&err);
  // The buffer is read in place, and freep is 0, so the caller's memory is neither copied nor
  // freed.
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &err);
  if (src == nullptr) return Error::Wrap("invalid official lab ZIP", Error(ZipErrorText(&err)));
  std::unique_ptr<zip_t, ZipCloser> z(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
  if (!z) {
    // On failure no archive took over the source, so it is freed here; on success the archive
    // handle owns it.
    zip_source_free(src);
    return Error::Wrap("invalid official lab ZIP", Error(ZipErrorText(&err)));
  }
  zip_error_fini(&err);

  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  // zip_get_num_entries returns -1 on error, so the lower bound rejects both an empty archive and
  // a failed count.
  if (count < 1 || count > kMaxLabEntries) {
    return Error("official lab ZIP file count outside 1.." + std::to_string(kMaxLabEntries));
  }
  std::set<std::string> seen;
  uint64_t total = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // ZIP_FL_ENC_RAW keeps the stored name bytes unconverted. An entry without a known size cannot
    // be checked against the limits and is refused.
    if (zip_stat_index(z.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || st.name == nullptr ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
      return Error(ToLower(zip_strerror(z.get())));
    }
    const std::string name = st.name;
    FQ_ASSIGN_OR_RETURN(std::string rel, SafeRelative(name));
    // The key is lower-cased with "/" separators, so "Tests/A.py" and "tests/a.py" count as
    // duplicates even though both are valid names.
    const std::string key = ToLower(path::ToSlash(rel));
    if (!seen.insert(key).second) return Error("duplicate ZIP entry: " + name);

    const EntryType type = TypeOf(z.get(), i, name);
    if (type == EntryType::kSymlink) return Error("symbolic link blocked: " + name);
    if (type == EntryType::kOther) return Error("unsupported ZIP entry: " + name);
    // Every entry is checked on its own before being added, and the running total is checked after
    // each addition. The sum therefore never exceeds twice the limit and cannot overflow.
    if (st.size > static_cast<uint64_t>(kMaxLabExpandedBytes)) {
      return Error("lab file exceeds expanded-size limit: " + name);
    }
    total += st.size;
    if (total > static_cast<uint64_t>(kMaxLabExpandedBytes)) {
      // Shifting by 20 turns the byte limit into whole MiB for the message.
      return Error("official lab exceeds " + std::to_string(kMaxLabExpandedBytes >> 20) +
                   " MiB expanded limit");
    }

    const std::string dest = path::Join(target, rel);
    if (type == EntryType::kDirectory) {
      FQ_TRY(fs.MkdirAll(dest, 0755));
      continue;
    }
    FQ_TRY(fs.MkdirAll(path::Dir(dest), 0755));
    // Parent folders are made first, because an archive may list a file before its directory entry
    // or not list the directory at all.
    FQ_TRY(CopyEntry(fs, z.get(), i, dest, st.size + 1));
    FQ_ASSIGN_OR_RETURN(FileInfo written, fs.Lstat(dest));
    // The written size is compared with the declared size. A short stream or one cut at declared+1
    // both show up as a mismatch.
    if (static_cast<uint64_t>(written.size) != st.size) {
      return Error("expanded size mismatch for " + name);
    }
  }
  return Ok();
}

}  // namespace fq::lab

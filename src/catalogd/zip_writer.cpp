// The only file of the catalog server that includes zip.h.
#include "catalogd/zip_writer.h"

#include <zip.h>

#include <cstdio>

namespace fq::catalogd {

namespace {

// Unix file-type bits, placed in the upper 16 bits of each entry's external attributes.
constexpr uint32_t kRegularFile = 0100000;  // S_IFREG
constexpr uint32_t kDirectory = 0040000;    // S_IFDIR
// A fixed modification time for every entry, so the same members always give identical bytes.
constexpr time_t kStamp = 1704067200;       // 2024-01-01T00:00:00Z

Error ZipError(const std::string& what, zip_error_t* err) {
  Error e(what + ": " + zip_error_strerror(err));
  // The message is copied into Error before zip_error_fini releases it.
  zip_error_fini(err);
  return e;
}

}  // namespace

Result<std::string> WriteZip(const std::vector<ZipMember>& members) {
  zip_error_t err;
  zip_error_init(&err);
  // An empty, growable in-memory source; ZIP_TRUNCATE then starts a new archive in it.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (buffer == nullptr) return ZipError("create archive buffer", &err);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &err);
  if (archive == nullptr) {
    zip_source_free(buffer);
    return ZipError("open archive", &err);
  }
  // The buffer outlives the archive handle so that its bytes can be read back.
  zip_source_keep(buffer);
  auto fail = [&](const std::string& what) -> Error {
    Error e(what + ": " + zip_strerror(archive));
    // zip_discard drops the unfinished archive, and the kept buffer is then freed separately.
    zip_discard(archive);
    zip_source_free(buffer);
    return e;
  };
  for (const ZipMember& m : members) {
    zip_int64_t index;
    if (m.directory) {
      index = zip_dir_add(archive, m.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // Not copied: the source points into m.data, which must stay alive until zip_close writes
      // the archive.
      zip_source_t* data = zip_source_buffer(archive, m.data.data(), m.data.size(), 0);
      if (data == nullptr) return fail("add " + m.name);
      index = zip_file_add(archive, m.name.c_str(), data, ZIP_FL_ENC_UTF_8);
      // When adding fails, the source is still owned here and must be freed.
      if (index < 0) zip_source_free(data);
    }
    if (index < 0) return fail("add " + m.name);
    // A file gets 0100000 | 0644 = 0100644, and shifting it left by 16 puts it in the high half
    // where Unix modes go.
    const uint32_t mode = m.directory ? (kDirectory | 0755) : (kRegularFile | 0644);
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, mode << 16) < 0 ||
        zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), kStamp, 0) < 0) {
      return fail("set attributes of " + m.name);
    }
  }
  // zip_close writes the whole archive into the kept buffer; on failure the archive is still open,
  // so fail can discard it.
  if (zip_close(archive) < 0) return fail("write archive");

  std::string out;
  if (zip_source_open(buffer) < 0) {
    zip_source_free(buffer);
    return Error("read archive back");
  }
  // The archive length is found by seeking to the end; the buffer is then read whole in one call.
  zip_source_seek(buffer, 0, SEEK_END);
  zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  out.resize(size > 0 ? static_cast<size_t>(size) : 0);
  zip_int64_t got = size > 0 ? zip_source_read(buffer, out.data(), out.size()) : 0;
  zip_source_close(buffer);
  zip_source_free(buffer);
  // A read shorter than the reported size is an error, never a truncated archive.
  if (got != size) return Error("read archive back: short read");
  return out;
}

}  // namespace fq::catalogd

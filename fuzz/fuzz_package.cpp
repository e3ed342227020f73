// Arbitrary ZIP bytes verified against a manifest made from the archive itself, so that the
// fuzzer reaches the extraction loop and not only the manifest checks.
#include <zip.h>

#include <cstdint>
#include <string>

#include "base/fs.h"
#include "base/sha256.h"
#include "fuzz/fuzz_util.h"
#include "install/package.h"
#include "install/package_identity.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // Bytes that OpenPackage refuses never reach extraction.
  auto pkg = install::OpenPackage(bytes);
  if (!pkg.ok()) return 0;

  // The manifest lists each entry's own name, content hash and size, so verification matches and
  // the fuzzer reaches extraction.
  model::Manifest m;
  m.SchemaVersion = 1;
  m.SkillID = "fuzz";
  zip_error_t err;
  zip_error_init(&err);
  // libzip opens the same bytes a second time to read the entries. On success zip_open_from_source
  // owns the source, so it is freed by hand only when opening fails.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (za == nullptr) {
    if (src) zip_source_free(src);
    zip_error_fini(&err);
    return 0;
  }
  zip_int64_t n = zip_get_num_entries(za, 0);
  // Entries past the 120th are left out of the manifest.
  for (zip_int64_t i = 0; i < n && i < 120; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.name == nullptr)
      continue;
    std::string content;
    if (zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0)) {
      char buf[4096];
      zip_int64_t got;
      // Reading stops once content reaches 1 MiB (1 << 20 bytes), plus at most one 4096-byte
      // buffer. A larger entry is hashed over that prefix only, while its recorded size stays the
      // declared st.size.
      while (content.size() < (1 << 20) && (got = zip_fread(f, buf, sizeof buf)) > 0) {
        content.append(buf, static_cast<size_t>(got));
      }
      zip_fclose(f);
    }
    // An entry that cannot be opened is listed with the hash of empty content.
    m.Files.push_back({st.name, Sha256Hex(content), static_cast<int64_t>(st.size), ""});
    m.TotalBytes += static_cast<int64_t>(st.size);
  }
  // zip_discard closes the archive without writing and releases the source it owns.
  zip_discard(za);
  zip_error_fini(&err);
  // The package identity is derived from the finished file list, so it is set after the loop.
  m.PackageSHA256 = install::PackageIdentity(m, true);

  const std::string& dir = fuzzing::ScratchDir();
  (void)install::ExtractVerified(RealFS(), **pkg, dir + "/stage", m);
  (void)RealFS().RemoveAll(dir + "/stage");
  return 0;
}

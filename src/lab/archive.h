#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "base/time.h"
#include "lab/records.h"

namespace fq::lab {

/// Limits on an official lab archive, applied to the declared sizes before any entry data
/// is decompressed.
inline constexpr int64_t kMaxLabEntries = 2000;
inline constexpr int64_t kMaxLabExpandedBytes = 100LL * 1024 * 1024;

/// `extractArchive`: unpacks the ZIP archive held in `archive` into the existing directory
/// `target`. Every entry name passes SafeRelative before anything is created for it;
/// duplicates (by lower-cased path), links and special files are refused; the entry count
/// (1..2000) and the declared sizes (100 MiB per entry and in total) are checked first; files
/// are created exclusively (mode 0644) and never receive more than their declared size plus
/// one byte. On error the caller removes `target`.
Status ExtractArchive(FileSystem& fs, std::string_view archive, const std::string& target);

/// `validateLabLayout`: the files pyproject.toml, README.en.md, README.zh-CN.md and the
/// folders starter, solution, tests, scenario-packs must exist, the tree must pass the
/// control snapshot, and at least one Python file must lie under tests/.
Status ValidateLabLayout(FileSystem& fs, const std::string& dir);

/// `Initialize`: turns a downloaded archive into a new lab at `dest` in one rename: the
/// archive is unpacked and vetted in a private temporary folder beside `dest`, a bundled
/// evidence file is dropped, the metadata with the control digests is written, and the folder
/// is renamed into place. Any failure removes the temporary folder, so no partial lab is
/// left. The stored source URL carries no user information.
Result<Metadata> Initialize(FileSystem& fs, std::string_view archive, std::string_view module,
                            std::string_view source_url, std::string_view skill_id,
                            const std::string& dest, Time now);

}  // namespace fq::lab

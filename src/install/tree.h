#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"

/// The content hash and the size figures of an installed Skill folder. Both walk the
/// folder without following links and refuse a symbolic link anywhere, the folder itself
/// included, so that neither can be led outside the folder.
namespace fq::install {

/// The metadata file the package extractor writes into every installed folder. The content
/// hash leaves every file of exactly this name out, in any subfolder.
inline constexpr std::string_view kManifestFileName = ".fernquill-manifest.json";

/// The folder's content hash, as 64 lower-case hex characters: SHA-256 over the files'
/// "/"-separated relative paths, sorted bytewise, each followed by a zero byte, the file's
/// own SHA-256 in hex and another zero byte. Directories, modes, times and the folder's
/// location play no part. File contents are streamed, never held whole.
/// Fails with the file system's error, or with "symbolic link blocked: PATH".
Result<std::string> HashTree(FileSystem& fs, const std::string& dir);

struct TreeFigures {
  int64_t files = 0;
  int64_t bytes = 0;
};

/// The number of files below the folder and the sum of their sizes (the manifest file
/// counts like any other). Same walk and errors as HashTree.
Result<TreeFigures> TreeStats(FileSystem& fs, const std::string& dir);

}  // namespace fq::install

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace fq::catalogd {

/// One member of an archive being written.
struct ZipMember {
  std::string name;  ///< "/"-separated path inside the archive
  std::string data;  ///< file contents; unused for directories
  bool directory = false;
};

/// Builds a ZIP archive in memory (deflated files, Unix modes 0644/0755, a fixed time stamp
/// so that the same folder always gives the same bytes).
Result<std::string> WriteZip(const std::vector<ZipMember>& members);

}  // namespace fq::catalogd

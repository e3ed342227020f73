#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// Builds ZIP archives in memory for tests, including hostile ones (links, pipes, entries
/// whose names escape, directory entries).
namespace fq::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  /// Unix mode recorded in the external attributes (0: leave libzip's default).
  uint32_t unix_mode = 0;
  /// Store without compression (so tests can corrupt the data bytes).
  bool store = false;
};

std::string BuildZip(const std::vector<ZipEntry>& entries);

}  // namespace fq::testing

#pragma once

#include <string>

/// Helpers shared by unit tests: a temporary directory removed at the end of the test and
/// a file writer that creates parents.
namespace fq {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteTestFile(const std::string& path, const std::string& content);

}  // namespace fq

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fq {

enum class FileType { kRegular, kDirectory, kSymlink, kOther };

struct FileInfo {
  FileType type = FileType::kOther;
  int64_t size = 0;
  mode_t mode = 0;  ///< permission bits and file type bits as the OS reports them
  bool IsDir() const { return type == FileType::kDirectory; }
  bool IsRegular() const { return type == FileType::kRegular; }
  bool IsSymlink() const { return type == FileType::kSymlink; }
};

struct DirEntry {
  std::string name;
  FileType type;  ///< the entry's own type: a link is reported as a link
};

/// A file open for reading.
class ReadHandle {
 public:
  virtual ~ReadHandle() = default;
  /// Reads up to n bytes; 0 at end of file.
  virtual Result<size_t> Read(char* buf, size_t n) = 0;
};

/// A file open for writing. Close reports the final write error.
class WriteHandle {
 public:
  virtual ~WriteHandle() = default;
  virtual Status Write(std::string_view data) = 0;
  virtual Status Close() = 0;
};

/// Every file-system operation that the program's logic performs. Abstract so that tests
/// can inject faults (a rename that fails in the second root, a file that cannot be read).
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  /// Status following symbolic links.
  virtual Result<FileInfo> Stat(const std::string& p) = 0;
  /// Status of the entry itself; a link is reported as a link.
  virtual Result<FileInfo> Lstat(const std::string& p) = 0;
  /// Entries of a directory sorted by name (bytes), without "." and "..".
  virtual Result<std::vector<DirEntry>> ReadDir(const std::string& p) = 0;
  virtual Status Mkdir(const std::string& p, mode_t mode) = 0;
  /// Creates a directory and its missing parents; an existing directory is accepted.
  virtual Status MkdirAll(const std::string& p, mode_t mode) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  /// Removes a file or an empty directory.
  virtual Status Remove(const std::string& p) = 0;
  /// Removes a tree; a missing path is no error. Links are removed, never followed.
  virtual Status RemoveAll(const std::string& p) = 0;
  virtual Status Chmod(const std::string& p, mode_t mode) = 0;
  virtual Result<std::unique_ptr<ReadHandle>> OpenRead(const std::string& p) = 0;
  /// Creates (or, unless exclusive, truncates) a file for writing with the given mode.
  virtual Result<std::unique_ptr<WriteHandle>> Create(const std::string& p, mode_t mode,
                                                      bool exclusive) = 0;
};

/// The real file system.
class RealFileSystem : public FileSystem {
 public:
  Result<FileInfo> Stat(const std::string& p) override;
  Result<FileInfo> Lstat(const std::string& p) override;
  Result<std::vector<DirEntry>> ReadDir(const std::string& p) override;
  Status Mkdir(const std::string& p, mode_t mode) override;
  Status MkdirAll(const std::string& p, mode_t mode) override;
  Status Rename(const std::string& from, const std::string& to) override;
  Status Remove(const std::string& p) override;
  Status RemoveAll(const std::string& p) override;
  Status Chmod(const std::string& p, mode_t mode) override;
  Result<std::unique_ptr<ReadHandle>> OpenRead(const std::string& p) override;
  Result<std::unique_ptr<WriteHandle>> Create(const std::string& p, mode_t mode,
                                              bool exclusive) override;
};

/// The process-wide real file system.
FileSystem& RealFS();

/// True when the path exists (links followed), false when it does not; other failures
/// are returned as errors.
Result<bool> PathExists(FileSystem& fs, const std::string& p);

/// One entry met by Walk: its full path, its path relative to the walked root ("." for the
/// root itself) and its own type (links are not followed).
struct WalkEntry {
  const std::string& path;
  const std::string& rel;
  FileType type;
};
using WalkFn = std::function<Status(const WalkEntry&)>;

/// Depth first, the root first, each directory's entries in byte order of their names.
/// Links are never followed; the callback sees them as links. The first error ends the walk.
Status Walk(FileSystem& fs, const std::string& root, const WalkFn& fn);

/// Reads a whole file.
Result<std::string> ReadFile(FileSystem& fs, const std::string& p);
/// SHA-256 of a file's bytes, streamed in constant memory, as lower-case hex.
Result<std::string> HashFile(FileSystem& fs, const std::string& p);
/// Writes data to a file (created or truncated) with the given mode.
Status WriteFile(FileSystem& fs, const std::string& p, std::string_view data, mode_t mode);
/// Writes data to a temporary file beside p whose name starts with `temp_prefix`, then
/// renames it onto p. The temporary file is removed on every failure.
Status WriteFileAtomic(FileSystem& fs, const std::string& p, std::string_view data, mode_t mode,
                       std::string_view temp_prefix);
/// Creates a new directory named prefix + random suffix inside `parent` with the given mode,
/// returning its path.
Result<std::string> MakeTempDir(FileSystem& fs, const std::string& parent, std::string_view prefix,
                                mode_t mode);
/// A random decimal suffix for unique names.
std::string RandomSuffix();

}  // namespace fq

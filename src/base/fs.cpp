/*
 * Implements the POSIX-backed FileSystem and helpers written against the FileSystem interface.
 * RealFileSystem maps each operation to one or a few system calls and turns errno into SysError
 * messages such as "open PATH: reason", so ENOENT stays detectable as kNotExist through wrapping.
 * The helpers for walking, reading, hashing and writing files take a FileSystem by reference and
 * call only its interface. Read and write handles own their descriptors and close them on
 * destruction.
 */
#include "base/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os.h"
#include "base/path.h"
#include "base/sha256.h"

namespace fq {

namespace {

FileType TypeOfMode(mode_t m) {
  if (S_ISREG(m)) return FileType::kRegular;
  if (S_ISDIR(m)) return FileType::kDirectory;
  if (S_ISLNK(m)) return FileType::kSymlink;
  return FileType::kOther;
}

FileInfo InfoOf(const struct stat& st) {
  FileInfo fi;
  fi.type = TypeOfMode(st.st_mode);
  fi.size = static_cast<int64_t>(st.st_size);
  fi.mode = st.st_mode;
  return fi;
}

// Owns fd from construction and closes it on destruction. Read retries calls interrupted by a
// signal and returns 0 at end of file.
class FdReader : public ReadHandle {
 public:
  FdReader(int fd, std::string p) : fd_(fd), path_(std::move(p)) {}
  ~FdReader() override { ::close(fd_); }
  Result<size_t> Read(char* buf, size_t n) override {
    while (true) {
      ssize_t got = ::read(fd_, buf, n);
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR) return SysError("read", path_, errno);
    }
  }

 private:
  int fd_;
  std::string path_;
};

// Write loops because write() may accept fewer bytes than given. Close sets fd_ to -1 before
// closing, so the destructor does not close the descriptor again, even when close fails.
class FdWriter : public WriteHandle {
 public:
  FdWriter(int fd, std::string p) : fd_(fd), path_(std::move(p)) {}
  ~FdWriter() override {
    if (fd_ >= 0) ::close(fd_);
  }
  Status Write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return SysError("write", path_, errno);
      }
      data.remove_prefix(static_cast<size_t>(n));
    }
    return Ok();
  }
  Status Close() override {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return SysError("close", path_, errno);
    return Ok();
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace

Result<FileInfo> RealFileSystem::Stat(const std::string& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return SysError("stat", p, errno);
  return InfoOf(st);
}

Result<FileInfo> RealFileSystem::Lstat(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return SysError("lstat", p, errno);
  return InfoOf(st);
}

// Entries come back without "." and "..", sorted by name, and typed from d_type where the file
// system supplies it.
Result<std::vector<DirEntry>> RealFileSystem::ReadDir(const std::string& p) {
  DIR* d = ::opendir(p.c_str());
  if (d == nullptr) return SysError("open", p, errno);
  std::vector<DirEntry> out;
  // errno is zeroed before each readdir because readdir returns null both at the end and on error;
  // only a non-zero errno afterwards means an error.
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FileType type;
    switch (e->d_type) {
      case DT_REG:
        type = FileType::kRegular;
        break;
      case DT_DIR:
        type = FileType::kDirectory;
        break;
      case DT_LNK:
        type = FileType::kSymlink;
        break;
      // When the file system reports no type, lstat supplies one without following a symlink; the
      // stream is closed before the error returns.
      case DT_UNKNOWN: {
        struct stat st;
        std::string full = p + "/" + name;
        if (::lstat(full.c_str(), &st) != 0) {
          int err = errno;
          ::closedir(d);
          return SysError("lstat", full, err);
        }
        type = TypeOfMode(st.st_mode);
        break;
      }
      default:
        type = FileType::kOther;
        break;
    }
    out.push_back({std::move(name), type});
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  if (err != 0) return SysError("readdirent", p, err);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status RealFileSystem::Mkdir(const std::string& p, mode_t mode) {
  if (::mkdir(p.c_str(), mode) != 0) return SysError("mkdir", p, errno);
  return Ok();
}

// An existing directory counts as success, and an existing non-directory is reported as ENOTDIR.
// Parents are created first by recursing on path::Dir, stopping at ".", "/" or a path that is its
// own parent.
Status RealFileSystem::MkdirAll(const std::string& p, mode_t mode) {
  struct stat st;
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Ok();
    return SysError("mkdir", p, ENOTDIR);
  }
  std::string parent = path::Dir(p);
  if (parent != p && parent != "." && parent != "/") FQ_TRY(MkdirAll(parent, mode));
  if (::mkdir(p.c_str(), mode) != 0) {
    int err = errno;
    // Another step may have created it meanwhile; accept a directory.
    if (::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Ok();
    return SysError("mkdir", p, err);
  }
  return Ok();
}

Status RealFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    return Error("rename " + from + " " + to + ": " + ErrnoReason(errno),
                 errno == ENOENT ? ErrorKind::kNotExist : ErrorKind::kGeneric, errno);
  }
  return Ok();
}

Status RealFileSystem::Remove(const std::string& p) {
  if (::unlink(p.c_str()) == 0) return Ok();
  int err = errno;
  // unlink on a directory fails with EISDIR or EPERM depending on the system, so rmdir is tried
  // next; if rmdir answers ENOTDIR, the unlink error is the one reported.
  if (err == EISDIR || err == EPERM) {
    if (::rmdir(p.c_str()) == 0) return Ok();
    if (errno != ENOTDIR) err = errno;
  }
  return SysError("remove", p, err);
}

// A missing path counts as success, and lstat means a symlink is removed rather than followed.
// Directories are emptied depth-first before rmdir, and ENOENT during removal is ignored, so an
// entry that vanishes meanwhile does not fail the call.
Status RealFileSystem::RemoveAll(const std::string& p) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) {
    if (errno == ENOENT) return Ok();
    return SysError("lstat", p, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    auto entries = ReadDir(p);
    if (!entries.ok()) return std::move(entries).error();
    for (const DirEntry& e : *entries) FQ_TRY(RemoveAll(p + "/" + e.name));
    if (::rmdir(p.c_str()) != 0 && errno != ENOENT) return SysError("unlinkat", p, errno);
    return Ok();
  }
  if (::unlink(p.c_str()) != 0 && errno != ENOENT) return SysError("unlinkat", p, errno);
  return Ok();
}

Status RealFileSystem::Chmod(const std::string& p, mode_t mode) {
  if (::chmod(p.c_str(), mode) != 0) return SysError("chmod", p, errno);
  return Ok();
}

Result<std::unique_ptr<ReadHandle>> RealFileSystem::OpenRead(const std::string& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return SysError("open", p, errno);
  return std::unique_ptr<ReadHandle>(new FdReader(fd, p));
}

Result<std::unique_ptr<WriteHandle>> RealFileSystem::Create(const std::string& p, mode_t mode,
                                                            bool exclusive) {
  // With exclusive set, O_EXCL makes an existing file fail with EEXIST; otherwise an existing file
  // is truncated. mode applies only when the file is created.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd = ::open(p.c_str(), flags, mode);
  if (fd < 0) return SysError("open", p, errno);
  return std::unique_ptr<WriteHandle>(new FdWriter(fd, p));
}

// One process-wide instance, created on first use.
FileSystem& RealFS() {
  static RealFileSystem fs;
  return fs;
}

// Only not-exist maps to false; other stat errors, such as a permission error, are returned. Stat
// follows symlinks, so a dangling link reads as absent.
Result<bool> PathExists(FileSystem& fs, const std::string& p) {
  auto info = fs.Stat(p);
  if (info.ok()) return true;
  if (info.error().Is(ErrorKind::kNotExist)) return false;
  return info.error();
}

namespace {

// Visits in pre-order, so fn sees a directory before its children, which follow in ReadDir order;
// the first error from fn or ReadDir stops the whole walk. Types come from ReadDir, so a symlink
// to a directory is not entered.
Status WalkDir(FileSystem& fs, const std::string& full, const std::string& rel, FileType type,
               const WalkFn& fn) {
  FQ_TRY(fn(WalkEntry{full, rel, type}));
  if (type != FileType::kDirectory) return Ok();
  FQ_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, fs.ReadDir(full));
  for (const DirEntry& e : entries) {
    std::string child_full = full + "/" + e.name;
    // The root's rel is ".", so its children get bare names such as "a", and their children get
    // "a/b".
    std::string child_rel = rel == "." ? e.name : rel + "/" + e.name;
    FQ_TRY(WalkDir(fs, child_full, child_rel, e.type, fn));
  }
  return Ok();
}

}  // namespace

Status Walk(FileSystem& fs, const std::string& root, const WalkFn& fn) {
  // Lstat, so a root that is itself a symlink is reported as kSymlink and not descended into.
  FQ_ASSIGN_OR_RETURN(FileInfo info, fs.Lstat(root));
  return WalkDir(fs, root, ".", info.type, fn);
}

Result<std::string> ReadFile(FileSystem& fs, const std::string& p) {
  FQ_ASSIGN_OR_RETURN(auto file, fs.OpenRead(p));
  std::string out;
  char buf[65536];
  while (true) {
    FQ_ASSIGN_OR_RETURN(size_t n, file->Read(buf, sizeof buf));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

Result<std::string> HashFile(FileSystem& fs, const std::string& p) {
  FQ_ASSIGN_OR_RETURN(auto file, fs.OpenRead(p));
  Sha256 h;
  // A 1 MiB buffer per thread, reused across calls, so it is not reallocated for each file and
  // threads do not share it.
  static thread_local std::vector<char> buf(1 << 20);
  while (true) {
    FQ_ASSIGN_OR_RETURN(size_t n, file->Read(buf.data(), buf.size()));
    if (n == 0) break;
    h.Update(std::string_view(buf.data(), n));
  }
  return h.HexDigest();
}

Status WriteFile(FileSystem& fs, const std::string& p, std::string_view data, mode_t mode) {
  FQ_ASSIGN_OR_RETURN(auto file, fs.Create(p, mode, false));
  FQ_TRY(file->Write(data));
  // Close's result is returned so that errors reported only at close are not lost.
  return file->Close();
}

std::string RandomSuffix() {
  // A decimal number from 0 to 9999999999.
  return std::to_string(os::RandomU64() % 10000000000ULL);
}

// Writes to a uniquely named temporary file in the target's directory and then renames it over p,
// so readers see either the old content or the complete new content; a rename is atomic only
// within one file system.
Status WriteFileAtomic(FileSystem& fs, const std::string& p, std::string_view data, mode_t mode,
                       std::string_view temp_prefix) {
  const std::string dir = path::Dir(p);
  std::string tmp;
  std::unique_ptr<WriteHandle> file;
  // Up to 100 names are tried; only EEXIST leads to another try, and any other error returns at
  // once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path::Join(dir, std::string(temp_prefix) + RandomSuffix());
    // Created as 0600 and exclusive, then given mode through Chmod, which the umask does not
    // affect.
    auto created = fs.Create(tmp, 0600, true);
    if (created.ok()) {
      file = std::move(created).value();
      break;
    }
    if (!created.error().HasErrno(EEXIST)) return created.error();
  }
  if (!file) return Error("create temporary file in " + dir + ": too many name clashes");
  Status st = fs.Chmod(tmp, mode);
  if (st.ok()) st = file->Write(data);
  // Close runs even after a failed write so the descriptor is released; the first error is the one
  // kept.
  Status closed = file->Close();
  if (st.ok()) st = closed;
  if (st.ok()) st = fs.Rename(tmp, p);
  // On any failure the temporary file is removed, ignoring errors, and p is left as it was.
  if (!st.ok()) (void)fs.Remove(tmp);
  return st;
}

// Same clash-and-retry scheme as WriteFileAtomic, with Mkdir failing on EEXIST; returns the path
// of the created directory.
Result<std::string> MakeTempDir(FileSystem& fs, const std::string& parent, std::string_view prefix,
                                mode_t mode) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string dir = path::Join(parent, std::string(prefix) + RandomSuffix());
    Status st = fs.Mkdir(dir, mode);
    if (st.ok()) return dir;
    if (!st.error().HasErrno(EEXIST)) return std::move(st).error();
  }
  return Error("mkdir temporary directory in " + parent + ": too many name clashes");
}

}  // namespace fq

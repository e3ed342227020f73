#include "install/move.h"

#include "base/path.h"

namespace fq::install {

Status CopyTree(FileSystem& fs, const std::string& src, const std::string& dst) {
  return Walk(fs, src, [&](const WalkEntry& e) -> Status {
    const std::string target = e.rel == "." ? dst : path::Join(dst, e.rel);
    switch (e.type) {
      case FileType::kSymlink:
        return Error("symbolic link blocked: " + e.path);
      case FileType::kDirectory:
        return fs.MkdirAll(target, 0755);
      default: {
        FQ_ASSIGN_OR_RETURN(auto in, fs.OpenRead(e.path));
        FQ_ASSIGN_OR_RETURN(auto out, fs.Create(target, 0644, true));
        static thread_local std::string buf(1 << 20, '\0');
        while (true) {
          FQ_ASSIGN_OR_RETURN(size_t n, in->Read(buf.data(), buf.size()));
          if (n == 0) break;
          FQ_TRY(out->Write(std::string_view(buf.data(), n)));
        }
        return out->Close();
      }
    }
  });
}

Status MoveTree(FileSystem& fs, const std::string& src, const std::string& dst) {
  FQ_TRY(fs.MkdirAll(path::Dir(dst), 0700));
  if (fs.Rename(src, dst).ok()) return Ok();
  FQ_TRY(CopyTree(fs, src, dst));
  return fs.RemoveAll(src);
}

}  // namespace fq::install

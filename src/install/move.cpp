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

Status MoveTree(FileSystem& fs, const std::string& src, const std::string& dst,
                const std::function<Status()>& moved) {
  FQ_TRY(fs.MkdirAll(path::Dir(dst), 0700));
  if (fs.Rename(src, dst).ok()) return moved ? moved() : Ok();
  FQ_TRY(CopyTree(fs, src, dst));
  // The source goes under a marked name first (one rename), so a deletion cut short by a
  // crash or a failure never leaves a partial tree under the source's own name.
  const std::string aside = src + ".fernquill-moved-" + RandomSuffix();
  if (!fs.Rename(src, aside).ok()) {
    FQ_TRY(fs.RemoveAll(src));
    return moved ? moved() : Ok();
  }
  // The tree is whole at the destination and gone from its name: the caller can record
  // that before the leftover is deleted, which may take a while.
  Status recorded = moved ? moved() : Ok();
  Status removed = fs.RemoveAll(aside);
  FQ_TRY(recorded);
  return removed;
}

}  // namespace fq::install

#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "base/fs.h"

namespace fq::install {

/// Moves a tree: creates the destination's parents (mode 0700), then renames; when the
/// rename fails for any reason (another volume, say) copies the tree with CopyTree and
/// deletes the source after a complete copy. A failed copy leaves the source untouched.
/// Before the deletion the source is renamed to a sibling "NAME.fernquill-moved-N", so an
/// interrupted deletion leaves only a marked leftover, never a partial tree under NAME.
/// `moved`, when given, runs once the tree is whole at the destination and no longer under
/// the source name, before that leftover is deleted, so a caller can record the move while
/// a crash would still find everything where the record says; its error is the result.
Status MoveTree(FileSystem& fs, const std::string& src, const std::string& dst,
                const std::function<Status()>& moved = nullptr);

/// Copies a tree without following links ("symbolic link blocked: %s"): directories are
/// created with mode 0755 (existing ones accepted), files exclusively with mode 0644, so a
/// copy never overwrites a file that is already there.
Status CopyTree(FileSystem& fs, const std::string& src, const std::string& dst);

}  // namespace fq::install

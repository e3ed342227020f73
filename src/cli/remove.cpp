#include <set>

#include "base/path.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/confirm.h"
#include "install/move.h"
#include "install/tree.h"

namespace fq::cli {

namespace {

/// A trash path inside the operation folder that no earlier item of this removal took and
/// that is free on disk: platform/name first, then platform.2/name, platform.3/name, ...
/// Two installations of one platform with the same folder name (a user and a project root)
/// thus never meet in the trash.
Result<std::string> FreeTrashPath(App& app, const std::string& op_dir, const std::string& platform,
                                  const std::string& name, std::set<std::string>& taken) {
  for (int n = 1;; ++n) {
    const std::string folder = n == 1 ? platform : platform + "." + std::to_string(n);
    std::string candidate = path::Join(op_dir, folder, name);
    if (taken.count(candidate) != 0) continue;
    FQ_ASSIGN_OR_RETURN(bool exists, PathExists(app.fs, candidate));
    if (exists) continue;
    taken.insert(candidate);
    return candidate;
  }
}

}  // namespace

Status Remove(App& app, const Deadline&, Args args) {
  bool yes = false;
  std::string target = "all";
  std::optional<std::string> id;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--yes") {
      yes = true;
    } else if (a == "--target") {
      if (i + 1 >= args.size()) return Error("--target requires a value");
      target = args[++i];
    } else if (StartsWith(a, "-")) {
      return Error("unknown option " + a);
    } else if (id) {
      return Error("remove accepts one artifact ID");
    } else {
      id = a;
    }
  }
  if (!id) return Error("usage: fernquill remove <id> --target <platform|all>");

  FQ_ASSIGN_OR_RETURN(std::vector<model::InventoryItem> rows, app.store.InventoryFor(*id));
  std::vector<model::InventoryItem> selected;
  for (auto& row : rows) {
    if (target == "all" || target == row.Platform) selected.push_back(std::move(row));
  }
  if (selected.empty()) return Error("no matching local installation");

  app.out << "Removal plan (recoverable):\n";
  for (const auto& row : selected) {
    auto stats = install::TreeStats(app.fs, row.InstallPath);
    if (!stats.ok()) return Error::Wrap("inspect " + row.InstallPath, std::move(stats).error());
    app.out << "- platform=" << row.Platform << " path=" << row.InstallPath
            << "\n  files=" << stats->files << " size=" << stats->bytes
            << " bytes state=" << (row.Modified ? "locally modified" : "unchanged")
            << " dependencies=none-declared\n";
  }

  if (!yes) {
    if (!IsTerminal()) return Error("confirmation required; rerun with --yes");
    app.out << "Move these files to FernQuill trash? [y/N] ";
    app.out.flush();
    auto answer = ReadAnswerWord();
    const std::string word = answer ? ToLower(*answer) : "";
    if (word != "y" && word != "yes") return Error("cancelled");
  }

  const Time now = app.clock.Now();
  model::Operation op;
  op.ID = "remove-" + std::to_string(now.UnixNanos());
  op.Type = "remove";
  op.SkillID = *id;
  op.CreatedAt = now.UTC();
  op.Status = "complete";
  const std::string op_dir = path::Join(app.store.Dir(), "trash", op.ID);
  std::set<std::string> taken;

  // The operation is recorded as soon as its first installation is in the trash (before a
  // copied tree's leftover is deleted) and updated after every further move, so that
  // restore finds whatever moved even when the process dies halfway; the inventory row of
  // an installation goes only after that.
  bool recorded = false;
  auto record = [&]() -> Status {
    if (recorded) return app.store.UpdateOperationItems(op.ID, op.Items);
    FQ_TRY(app.store.SaveOperation(op));
    recorded = true;
    return Ok();
  };
  auto move_all = [&]() -> Status {
    for (const auto& row : selected) {
      FQ_ASSIGN_OR_RETURN(bool exists, PathExists(app.fs, row.InstallPath));
      if (!exists) continue;
      FQ_ASSIGN_OR_RETURN(
          std::string trash_path,
          FreeTrashPath(app, op_dir, row.Platform, path::Base(row.InstallPath), taken));
      FQ_TRY(install::MoveTree(app.fs, row.InstallPath, trash_path, [&]() -> Status {
        op.Items.push_back({row.SkillID, row.Name, row.Platform, row.RootPath, row.InstallPath,
                            trash_path, row.Version, row.SourceURL, row.ManifestSHA,
                            row.ContentHash, row.Managed});
        return record();
      }));
      FQ_TRY(app.store.DeleteInventoryPath(row.InstallPath));
    }
    return Ok();
  };
  Status moved = move_all();
  if (!moved.ok()) {
    if (op.Items.empty()) return moved;
    // The moves so far stay in the trash under the operation; try once more to record them
    // when the failure was the record itself.
    Status saved = record();
    std::string context = "removal stopped after moving " + std::to_string(op.Items.size()) +
                          " installation(s) to trash";
    if (saved.ok()) {
      context += "; restore them with: fernquill restore " + op.ID;
    } else {
      context += " under " + op_dir + " (recording operation " + op.ID +
                 " failed: " + saved.error().message() + ")";
    }
    return Error::Wrap(context, std::move(moved).error());
  }
  if (op.Items.empty()) return Error("nothing was removed");
  app.out << "Moved " << op.Items.size()
          << " installation(s) to trash. Restore with: fernquill restore " << op.ID << "\n";
  return Ok();
}

}  // namespace fq::cli

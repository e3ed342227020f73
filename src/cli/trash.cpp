/*
 * Implements the restore and trash commands. Restore loads a stored remove operation and checks
 * each item's original and trash paths before anything moves. It then moves the trashed trees back
 * with MoveTree, hashes them again, rewrites their inventory rows and marks the operation
 * restored. Trash either lists the trash folder under the store directory or purges it. A purge
 * needs --all and the word PURGE, given by --confirm or typed at a terminal; it then deletes the
 * folder and creates it again.
 */
#include "base/path.h"
#include "cli/commands.h"
#include "cli/confirm.h"
#include "install/move.h"
#include "install/tree.h"

namespace fq::cli {

Status Restore(App& app, const Deadline&, Args args) {
  if (args.size() != 1) return Error("usage: fernquill restore <operation-id>");
  const std::string& id = args[0];
  auto read = app.store.Operation(id);
  if (!read.ok()) {
    // A missing operation gets a message naming the ID; any other store error is returned as it
    // came.
    if (read.error().Is(ErrorKind::kNotFound)) return Error("operation " + id + " not found");
    return std::move(read).error();
  }
  model::Operation op = std::move(read).value();
  // Type and status are compared as plain strings. Only an operation recorded as "remove" and not
  // yet "restored" goes on.
  if (op.Type != "remove") return Error("only remove operations can be restored");
  if (op.Status == "restored") return Error("operation already restored");

  // Every item is checked before anything moves. An item that is back at its original path
  // with its trash copy gone was restored by an earlier run that stopped half-way.
  std::vector<bool> already_back(op.Items.size(), false);
  for (size_t i = 0; i < op.Items.size(); ++i) {
    const auto& item = op.Items[i];
    FQ_ASSIGN_OR_RETURN(bool original, PathExists(app.fs, item.OriginalPath));
    FQ_ASSIGN_OR_RETURN(bool trashed, PathExists(app.fs, item.TrashPath));
    // Both paths present would overwrite something, and neither present means the data is gone.
    // Either case aborts before any item of the operation has moved.
    if (original && trashed)
      return Error("restore destination already exists: " + item.OriginalPath);
    if (!original && !trashed) return Error("trash copy missing: " + item.TrashPath);
    // Example: original present and trash absent sets already_back[i] to true. The move below is
    // then skipped for that item, but its inventory row is still rewritten.
    already_back[i] = original;
  }

  for (size_t i = 0; i < op.Items.size(); ++i) {
    const auto& item = op.Items[i];
    // Items go in order, and a failure stops the loop with earlier items moved and recorded. A
    // rerun finds those items back in place and skips their moves.
    if (!already_back[i]) FQ_TRY(install::MoveTree(app.fs, item.TrashPath, item.OriginalPath));
    // The hash is taken from the tree now at the original path, whether it was just moved there or
    // was already there.
    FQ_ASSIGN_OR_RETURN(std::string hash, install::HashTree(app.fs, item.OriginalPath));
    model::InventoryItem row;
    row.SkillID = item.SkillID;
    row.Name = item.Name;
    row.Platform = item.Platform;
    row.RootPath = item.RootPath;
    row.InstallPath = item.OriginalPath;
    row.Version = item.Version;
    row.SourceURL = item.SourceURL;
    row.ManifestSHA = item.ManifestSHA;
    row.ContentHash = item.ContentHash;
    row.Managed = item.Managed;
    // Modified is true only when a recorded hash exists and differs from the fresh one, so an
    // empty recorded hash reads as unmodified. ContentHash keeps the recorded value.
    row.Modified = !item.ContentHash.empty() && item.ContentHash != hash;
    FQ_TRY(app.store.UpsertInventory(row));
  }
  // The status changes only after every item is in place and recorded, so an interrupted run
  // leaves the operation restorable.
  FQ_TRY(app.store.SetOperationStatus(op.ID, "restored"));
  app.out << "Restored " << op.Items.size() << " installation(s).\n";
  return Ok();
}

namespace {

Status TrashList(App& app) {
  const std::string trash = path::Join(app.store.Dir(), "trash");
  auto entries = app.fs.ReadDir(trash);
  // A missing trash folder is reported as empty; any other read error is returned.
  if (!entries.ok() && !entries.error().Is(ErrorKind::kNotExist)) return std::move(entries).error();
  if (!entries.ok() || entries->empty()) {
    app.out << "Trash is empty.\n";
    return Ok();
  }
  for (const auto& e : *entries) app.out << e.name << "\n";
  return Ok();
}

Status TrashPurge(App& app, Args args) {
  bool all = false, confirmed = false;
  // Options may come in any order. --confirm takes the next argument as its value, so [--confirm,
  // PURGE, --all] sets both flags.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--all") {
      all = true;
    } else if (args[i] == "--confirm") {
      if (i + 1 >= args.size()) return Error("--confirm requires the exact value PURGE");
      if (args[++i] != "PURGE")
        return Error("permanent cleanup confirmation must be exactly PURGE");
      confirmed = true;
    } else {
      return Error("unknown option " + args[i]);
    }
  }
  // --all is required even when a valid confirmation was given.
  if (!all) return Error("permanent cleanup requires --all");

  const std::string state_dir = path::AbsFrom(app.workDir, app.store.Dir());
  const std::string trash = path::AbsFrom(app.workDir, path::Join(app.store.Dir(), "trash"));
  auto rel = path::Rel(state_dir, trash);
  // Both paths are made absolute against the working directory first. The trash path must lie
  // strictly inside the state directory, so a relative result of "." or one that escapes the base
  // stops the purge before anything is deleted.
  if (!rel.ok() || *rel == "." || path::EscapesBase(*rel)) {
    return Error("refusing to purge a path outside the FernQuill state directory");
  }
  if (!confirmed) {
    // Without --confirm, a prompt takes its place, and when input is not a terminal the command
    // fails instead of waiting.
    if (!IsTerminal()) {
      return Error("permanent cleanup requires a second confirmation; rerun with --confirm PURGE");
    }
    app.out << "Permanently delete all FernQuill trash? This cannot be undone. Type PURGE: ";
    // The prompt is flushed so it shows before the answer is read.
    app.out.flush();
    auto answer = ReadAnswerWord();
    // No answer, or any word other than PURGE, cancels the purge.
    if (!answer || *answer != "PURGE") return Error("cancelled");
  }
  FQ_TRY(app.fs.RemoveAll(trash));
  FQ_TRY(app.fs.Mkdir(trash, 0700));
  // The folder is recreated empty, and its 0700 mode is set again explicitly after creation.
  FQ_TRY(app.fs.Chmod(trash, 0700));
  app.out << "FernQuill trash permanently cleared.\n";
  return Ok();
}

}  // namespace

Status Trash(App& app, const Deadline&, Args args) {
  // No subcommand means list; purge receives the remaining arguments.
  if (args.empty() || args[0] == "list") return TrashList(app);
  if (args[0] == "purge") return TrashPurge(app, args.subspan(1));
  return Error("usage: fernquill trash list|purge --all [--confirm PURGE]");
}

}  // namespace fq::cli

// The scan and list commands: record every Skill folder under the selected roots in the
// local inventory, and print that inventory.
#include <unordered_map>

#include "base/flags.h"
#include "base/path.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/roots_util.h"
#include "install/tree.h"
#include "platform/platform.h"

namespace fq::cli {

namespace {

/// The candidate items of one root: every immediate subfolder (not a link and not named
/// with the ".fernquill-" marker) that holds a SKILL.md entry and whose tree can be hashed,
/// in listing order. A missing root has none;
/// a root that cannot be examined or listed is an error.
Result<std::vector<model::InventoryItem>> scanRoot(App& app, const model::Root& root) {
  std::vector<model::InventoryItem> items;
  FQ_ASSIGN_OR_RETURN(bool exists, PathExists(app.fs, root.Path));
  if (!exists) return items;
  FQ_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, app.fs.ReadDir(root.Path));
  for (const DirEntry& e : entries) {
    if (e.type != FileType::kDirectory) continue;
    // Staging, backup and moved-aside folders of an install or removal that was cut short
    // are the program's own leftovers, not Skills.
    if (e.name.find(".fernquill-") != std::string::npos) continue;
    const std::string folder = path::Join(root.Path, e.name);
    if (!app.fs.Stat(path::Join(folder, "SKILL.md")).ok()) continue;
    // A tree holding a link or an unreadable file is skipped without a message; its stored
    // row, if any, stays as it was.
    auto hash = install::HashTree(app.fs, folder);
    if (!hash.ok()) continue;
    model::InventoryItem item;
    item.SkillID = e.name;
    item.Name = e.name;
    item.Platform = root.Platform;
    item.RootPath = root.Path;
    item.InstallPath = folder;
    item.ContentHash = std::move(hash).value();
    items.push_back(std::move(item));
  }
  return items;
}

/// Keeps the catalog data and the baseline hash of a managed row; the fresh hash only
/// decides whether the files changed since installation.
void mergeManaged(model::InventoryItem& item, const model::InventoryItem& stored) {
  item.SkillID = stored.SkillID;
  item.Name = stored.Name;
  item.Version = stored.Version;
  item.SourceURL = stored.SourceURL;
  item.ManifestSHA = stored.ManifestSHA;
  item.Managed = true;
  item.Modified = !stored.ContentHash.empty() && stored.ContentHash != item.ContentHash;
  item.ContentHash = stored.ContentHash;
}

}  // namespace

Status Scan(App& app, const Deadline&, Args args) {
  FlagSet flags("scan", app.errOut);
  std::string target;
  flags.String("target", &target, "all", "platform or all");
  FQ_TRY(flags.Parse(args));

  FQ_ASSIGN_OR_RETURN(std::vector<model::Root> all, AllRoots(app));
  FQ_ASSIGN_OR_RETURN(std::vector<model::Root> roots, platform::FilterForScan(all, target));
  FQ_ASSIGN_OR_RETURN(std::vector<model::InventoryItem> stored, app.store.Inventory());
  std::unordered_map<std::string, model::InventoryItem> by_path;
  for (model::InventoryItem& row : stored) {
    // A later row with the same key replaces an earlier one.
    std::string key = NormalizedPath(row.InstallPath);
    by_path.insert_or_assign(std::move(key), std::move(row));
  }

  int64_t total = 0;
  for (const model::Root& root : roots) {
    auto items = scanRoot(app, root);
    if (!items.ok()) {
      app.errOut << "warning: " << root.Path << ": " << items.error().message() << "\n";
      continue;
    }
    // One root's rows in one commit: the hashing is done, so the batch is brief.
    FQ_TRY(app.store.Batch([&]() -> Status {
      for (model::InventoryItem& item : *items) {
        auto found = by_path.find(NormalizedPath(item.InstallPath));
        if (found != by_path.end() && found->second.Managed) mergeManaged(item, found->second);
        FQ_TRY(app.store.UpsertInventory(item));
      }
      return Ok();
    }));
    total += static_cast<int64_t>(items->size());
  }
  app.out << "Scanned " << total << " local Skills. Nothing was uploaded.\n";
  return Ok();
}

Status List(App& app, const Deadline&, Args) {
  FQ_ASSIGN_OR_RETURN(std::vector<model::InventoryItem> rows, app.store.Inventory());
  if (rows.empty()) {
    app.out << "Inventory is empty. Run fernquill scan.\n";
    return Ok();
  }
  for (const model::InventoryItem& row : rows) {
    std::string state = row.Managed ? "managed" : "local";
    if (row.Modified) state += "/modified";
    app.out << PadRight(row.SkillID, 18) << " " << PadRight(row.Platform, 10) << " "
            << PadRight(state, 17) << " " << PadRight(row.Version, 10) << " " << row.InstallPath
            << "\n";
  }
  return Ok();
}

}  // namespace fq::cli

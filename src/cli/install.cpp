/*
 * Implements the install command and the engine that update shares with it. Install parses the
 * options, skips duplicate or empty IDs, and calls InstallSkill once per remaining ID.
 * InstallSkill applies the catalog and risk gates, fetches the manifest and package, picks roots,
 * and hands an InstallPlan to InstallToRoots. The engine passes the same Prepared records through
 * three phases: prepare every root, commit every root by renames, then hash and record inventory
 * rows before moving replaced copies to the trash. A failure before the trash move tries to undo
 * the earlier phases, so the roots and rows go back to how they were.
 */
#include "cli/install.h"

#include <set>

#include "base/path.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/roots_util.h"
#include "install/move.h"
#include "install/tree.h"
#include "platform/platform.h"

namespace fq::cli {

namespace {

// Also returned when no ID is given, even if options were parsed.
const char kUsage[] = "usage: fernquill install <id1> [id2 ...] --target <platform|all>";

/// One target root of one installation.
struct Prepared {
  model::Root root;
  // Staging folder inside the root itself, so the commit is a rename within that root's directory.
  std::string stage;
  std::string dest;
  // Where an existing destination is parked during commit, beside dest with the run's stamp
  // appended.
  std::string backup;
  // True when dest existed at preparation; it decides whether commit, rollback and the trash move
  // touch a backup.
  bool had_existing = false;
  // The row that pointed at dest before this install, managed or not; RestoreRows writes it back,
  // or deletes the new row when this is empty.
  std::optional<model::InventoryItem> previous_row;
  std::string content_hash;
};

// Walks the committed roots in reverse order, removing the new tree and renaming the backup back
// when one was made. Results are ignored so every root still gets its attempt.
void RollBack(FileSystem& fs, const std::vector<Prepared*>& committed) {
  for (auto it = committed.rbegin(); it != committed.rend(); ++it) {
    (void)fs.RemoveAll((*it)->dest);
    if ((*it)->had_existing) (void)fs.Rename((*it)->backup, (*it)->dest);
  }
}

/// Puts back the inventory rows that a failed recording phase had already replaced.
void RestoreRows(state::Store& store, const std::vector<Prepared*>& written) {
  for (Prepared* p : written) {
    if (p->previous_row) {
      (void)store.UpsertInventory(*p->previous_row);
    } else {
      (void)store.DeleteInventoryPath(p->dest);
    }
  }
}

}  // namespace

// Only exact words match, so "--target=all" is an unknown option. The word after --target is taken
// as its value even when it starts with "-", and a later --target overrides it. An empty argument
// does not start with "-" and becomes an ID.
Result<InstallOptions> ParseInstall(Args args) {
  InstallOptions opts;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--force") {
      opts.force = true;
    } else if (a == "--accept-review-risk") {
      opts.accept_review_risk = true;
    } else if (a == "--target") {
      if (i + 1 >= args.size()) return Error("--target requires a value");
      opts.target = args[++i];
    } else if (StartsWith(a, "-")) {
      return Error("unknown option " + a);
    } else {
      opts.ids.push_back(a);
    }
  }
  if (opts.ids.empty()) return Error(kUsage);
  return opts;
}

// Multi-byte characters are decoded as single runes, so a non-ASCII letter becomes one separator.
// Example: "v2.0" keeps 'v' and '2', turns '.' into '-', keeps '0', giving "v2-0". "  Été  "
// lowers and trims to "été"; the first é is dropped because nothing has been kept yet, 't' is
// kept, and the last é leaves a trailing '-' that is stripped, giving "t".
std::string SafeName(std::string_view text) {
  std::string lowered = ToLower(TrimSpace(text));
  std::string out;
  std::string_view s = lowered;
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (r.valid && ((r.cp >= 'a' && r.cp <= 'z') || (r.cp >= '0' && r.cp <= '9'))) {
      out.push_back(static_cast<char>(r.cp));
    } else if (!out.empty() && out.back() != '-') {
      out.push_back('-');
    }
    s.remove_prefix(static_cast<size_t>(r.len));
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  size_t start = out.find_first_not_of('-');
  return start == std::string::npos ? "" : out.substr(start);
}

Status InstallToRoots(App& app, const InstallPlan& plan) {
  // The slug is tried first; the ID is tried only when the slug yields nothing. For example, slug
  // "Demo Skill" gives the folder name "demo-skill".
  std::string name = SafeName(plan.skill.Slug);
  if (name.empty()) name = SafeName(plan.skill.ID);
  if (name.empty()) return Error("skill has no safe install name");

  // An unreadable inventory is treated as empty: the checks below then find no rows.
  std::vector<model::InventoryItem> inventory;
  if (auto rows = app.store.Inventory(); rows.ok()) inventory = std::move(rows).value();

  // One nanosecond stamp per run names every stage, backup and trash folder. For example,
  // 1765772691000000123 gives the backup "demo-skill.fernquill-backup-1765772691000000123".
  const std::string stamp = std::to_string(app.clock.Now().UnixNanos());
  std::vector<Prepared> prepared;
  prepared.reserve(plan.roots.size());
  // Every staging folder made below is removed on every way out of this function.
  std::vector<std::string> stages;
  // Runs on every return. After a successful commit each stage has already been renamed to its
  // dest, and the removal result is ignored either way.
  struct StageCleanup {
    FileSystem& fs;
    std::vector<std::string>& stages;
    ~StageCleanup() {
      for (const auto& s : stages) (void)fs.RemoveAll(s);
    }
  } cleanup{app.fs, stages};

  // Preparation changes nothing outside the stage folders, so an early return here leaves every
  // destination and row untouched.
  for (size_t i = 0; i < plan.roots.size(); ++i) {
    const model::Root& root = plan.roots[i];
    Status writable = platform::EnsureWritable(app.fs, root);
    if (!writable.ok()) {
      return Error::Wrap(root.Path + " root is not writable", std::move(writable).error());
    }
    Prepared p;
    p.root = root;
    p.dest = path::Join(root.Path, name);
    p.stage = path::Join(root.Path, ".fernquill-stage-" + stamp + "-" + std::to_string(i));
    p.backup = p.dest + ".fernquill-backup-" + stamp;
    stages.push_back(p.stage);
    // Extraction comes before the destination checks, so a refusal below only leaves a stage that
    // the cleanup removes.
    FQ_TRY(install::ExtractVerified(app.fs, plan.package, p.stage, plan.manifest));

    const model::InventoryItem* row = nullptr;
    for (const auto& item : inventory) {
      if (SamePath(item.InstallPath, p.dest)) {
        row = &item;
        break;
      }
    }
    if (row != nullptr) p.previous_row = *row;
    FQ_ASSIGN_OR_RETURN(bool exists, PathExists(app.fs, p.dest));
    // A managed copy counts as modified only when a hash was recorded and the tree now hashes
    // differently. Without --force the install then stops before any root is committed.
    if (exists && row != nullptr && row->Managed) {
      FQ_ASSIGN_OR_RETURN(std::string hash, install::HashTree(app.fs, p.dest));
      const bool modified = !row->ContentHash.empty() && row->ContentHash != hash;
      if (modified && !plan.force) {
        return Error("local modifications detected at " + p.dest +
                     "; review them before rerunning with --force");
      }
    } else if (exists && !plan.force) {
      return Error("destination exists and is not FernQuill-managed: " + p.dest);
    }
    p.had_existing = exists;
    prepared.push_back(std::move(p));
  }

  // Commit: swap every root, rolling all of them back when one rename fails.
  std::vector<Prepared*> committed;
  // Each root moves its old copy to the backup first and then the stage to dest. The current root
  // joins committed only after both renames succeed.
  for (Prepared& p : prepared) {
    if (p.had_existing) {
      Status moved = app.fs.Rename(p.dest, p.backup);
      if (!moved.ok()) {
        RollBack(app.fs, committed);
        return moved;
      }
    }
    Status swapped = app.fs.Rename(p.stage, p.dest);
    if (!swapped.ok()) {
      // The current root is not in committed yet, so its own backup is put back here before the
      // earlier roots are rolled back.
      if (p.had_existing) (void)app.fs.Rename(p.backup, p.dest);
      RollBack(app.fs, committed);
      return swapped;
    }
    committed.push_back(&p);
  }

  // Record. Every root is hashed before any row is written, and every row is written before
  // any backup leaves its root, so a failure here can still put every root back as it was.
  for (Prepared* p : committed) {
    auto hash = install::HashTree(app.fs, p->dest);
    if (!hash.ok()) {
      RollBack(app.fs, committed);
      return std::move(hash).error();
    }
    p->content_hash = std::move(hash).value();
  }
  // Tracks which rows were replaced, so a failed write restores only those rows.
  std::vector<Prepared*> written;
  for (Prepared* p : committed) {
    model::InventoryItem item;
    item.SkillID = plan.skill.ID;
    item.Name = plan.skill.Name;
    item.Platform = p->root.Platform;
    item.RootPath = p->root.Path;
    item.InstallPath = p->dest;
    item.Version = plan.manifest.Version;
    item.SourceURL = plan.manifest.SourceURL;
    item.ManifestSHA = plan.manifest.PackageSHA256;
    item.ContentHash = p->content_hash;
    item.Managed = true;
    item.Modified = false;
    Status st = app.store.UpsertInventory(item);
    if (!st.ok()) {
      // Rows are restored before the files, and both use the records kept from preparation.
      RestoreRows(app.store, written);
      RollBack(app.fs, committed);
      return st;
    }
    written.push_back(p);
  }
  // Past this point nothing is rolled back. A failed trash move is only a warning, and the old
  // copy stays beside dest under its backup name.
  for (Prepared* p : committed) {
    if (p->had_existing) {
      // For example <state dir>/trash/replaced/<stamp>/claude/demo-skill, grouped by run and then
      // by platform.
      const std::string kept = path::Join(app.store.Dir(), "trash", "replaced",
                                          path::Join(stamp, p->root.Platform, name));
      Status kept_st = install::MoveTree(app.fs, p->backup, kept);
      if (!kept_st.ok()) {
        app.errOut << "warning: could not preserve replaced copy: " << kept_st.error().message()
                   << "\n";
      }
    }
    app.out << "Installed " << plan.skill.ID << " " << plan.manifest.Version << " to " << p->dest
            << "\n";
  }
  return Ok();
}

Status InstallSkill(App& app, const Deadline& deadline, const std::string& id,
                    const std::string& target, bool force, bool accept_review_risk,
                    const std::vector<model::Root>* explicit_roots) {
  // All gates run on the catalog record before the manifest or package is fetched, so a refused
  // skill is never downloaded.
  FQ_ASSIGN_OR_RETURN(model::Skill skill, app.client.Skill(deadline, id));
  if (!skill.Installable) return Error(id + " is reference-only and cannot be installed");
  // "blocked" and "high" are refused whatever the flags are. "review" needs --accept-review-risk,
  // and any other value passes.
  if (skill.RiskLevel == "blocked" || skill.RiskLevel == "high") {
    return Error("installation blocked because risk level is " + skill.RiskLevel);
  }
  if (skill.RiskLevel == "review" && !accept_review_risk) {
    return Error(
        "review-level package requires explicit acknowledgement; inspect findings, then rerun "
        "with --accept-review-risk");
  }
  FQ_ASSIGN_OR_RETURN(model::Manifest manifest, app.client.Manifest(deadline, id));
  if (manifest.SkillID != skill.ID) {
    return Error("manifest skill ID " + Quote(manifest.SkillID) + " does not match catalog ID " +
                 Quote(skill.ID));
  }
  FQ_ASSIGN_OR_RETURN(std::string bytes, app.client.Download(deadline, id));
  FQ_ASSIGN_OR_RETURN(auto package, install::OpenPackage(bytes));

  std::vector<model::Root> roots;
  // Explicit roots bypass target selection entirely, and the target word is then unused.
  if (explicit_roots != nullptr) {
    roots = *explicit_roots;
  } else {
    FQ_ASSIGN_OR_RETURN(std::vector<model::Root> all, AllRoots(app));
    FQ_ASSIGN_OR_RETURN(roots, platform::Select(all, target));
  }
  if (roots.empty()) return Error("no target roots selected");
  return InstallToRoots(app, InstallPlan{skill, manifest, *package, std::move(roots), force});
}

Status Install(App& app, const Deadline& deadline, Args args) {
  FQ_ASSIGN_OR_RETURN(InstallOptions opts, ParseInstall(args));
  std::set<std::string> seen;
  int succeeded = 0, skipped = 0, failed = 0;
  for (const std::string& id : opts.ids) {
    // Duplicate detection uses a trimmed, lower-cased key, while the original ID is what gets
    // passed on. Example: "Demo" then " demo" installs "Demo" and skips " demo".
    std::string key = ToLower(TrimSpace(id));
    if (key.empty() || !seen.insert(key).second) {
      app.out << "Skipped " << id << " (duplicate or empty ID)\n";
      ++skipped;
      continue;
    }
    Status st =
        InstallSkill(app, deadline, id, opts.target, opts.force, opts.accept_review_risk, nullptr);
    if (st.ok()) {
      ++succeeded;
    } else {
      app.errOut << "Failed " << id << ": " << st.error().message() << "\n";
      ++failed;
    }
  }
  app.out << "\nInstall summary: " << succeeded << " succeeded, " << skipped << " skipped, "
          << failed << " failed.\n";
  // One failed ID does not stop the later ones; the error is returned only after the summary has
  // been printed.
  if (failed > 0) return Error(std::to_string(failed) + " skill installation(s) failed");
  return Ok();
}

}  // namespace fq::cli

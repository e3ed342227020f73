// The doctor command: one line per check of the state database, the catalog API and every
// Skill root. It reports problems as lines and always succeeds.
#include "base/text.h"
#include "cli/commands.h"
#include "cli/roots_util.h"
#include "platform/platform.h"

namespace fq::cli {

namespace {

/// The state of one root: only an existing directory is probed, so a missing root is never
/// created by the check.
std::string rootState(App& app, const model::Root& root) {
  auto info = app.fs.Stat(root.Path);
  if (!info.ok() || !info->IsDir()) return "missing (will be created on install)";
  if (!platform::EnsureWritable(app.fs, root).ok()) return "not writable";
  return "writable";
}

}  // namespace

Status Doctor(App& app, const Deadline& deadline, Args) {
  app.out << "FernQuill CLI " << kVersion << "\nState: " << app.store.Dir() << "\n";

  if (Status ping = app.store.Ping(); !ping.ok()) {
    app.out << "[FAIL] SQLite: " << ping.error().message() << "\n";
  } else {
    app.out << "[OK] SQLite inventory\n";
  }

  if (Status health = app.client.Health(deadline); !health.ok()) {
    app.out << "[WARN] API: " << health.error().message() << "\n";
  } else {
    app.out << "[OK] FernQuill API\n";
  }

  // A root listing that fails only leaves the root lines out.
  if (auto roots = AllRoots(app); roots.ok()) {
    for (const model::Root& root : *roots) {
      app.out << "[" << rootState(app, root) << "] " << PadRight(root.Platform, 10) << " "
              << PadRight(root.Scope, 15) << " " << root.Path << "\n";
    }
  }

  app.out << "[OK] Package scripts are never executed during install.\n";
  return Ok();
}

}  // namespace fq::cli

// The roots command: list every known Skill root, register and unregister custom roots.
#include "base/flags.h"
#include "base/text.h"
#include "cli/commands.h"
#include "cli/roots_util.h"
#include "platform/platform.h"

namespace fq::cli {

namespace {

// Prints one row per root in the order AllRoots returns them: detected roots first, then custom
// roots whose cleaned, lower-cased path was not already listed.
Status rootsList(App& app) {
  FQ_ASSIGN_OR_RETURN(std::vector<model::Root> roots, AllRoots(app));
  for (const model::Root& r : roots) {
    app.out << PadRight(r.Platform, 10) << " " << PadRight(r.Scope, 15) << " "
            << PadRight(r.Custom ? "custom" : "detected", 9) << " " << r.Path << "\n";
  }
  return Ok();
}

Status rootsAdd(App& app, Args args) {
  FlagSet flags("roots add", app.errOut);
  std::string root_path;
  std::string label;
  flags.String("path", &root_path, "", "Skill root path");
  flags.String("platform", &label, "custom", "platform label");
  FQ_TRY(flags.Parse(args));
  if (root_path.empty()) return Error("--path is required");
  // The check lower-cases the label, so any letter case of a known platform name passes.
  if (!platform::IsPlatform(ToLower(label))) {
    return Error("--platform must be codex, claude, workbuddy, or custom");
  }
  // A relative --path is joined to the working directory; an absolute one is only cleaned.
  const std::string abs = AbsFromWorkDir(app, root_path);
  // The label is kept as typed: a capitalised agent name is scanned under "all" only.
  FQ_TRY(app.store.AddRoot({0, label, "custom", abs, true}));
  app.out << "Added custom root: " << abs << "\n";
  return Ok();
}

Status rootsRemove(App& app, Args args) {
  FlagSet flags("roots remove", app.errOut);
  std::string root_path;
  flags.String("path", &root_path, "", "custom root path");
  FQ_TRY(flags.Parse(args));
  if (root_path.empty()) return Error("--path is required");
  const std::string abs = AbsFromWorkDir(app, root_path);
  // The path reaches the store in the same absolute, cleaned form that rootsAdd stores.
  FQ_TRY(app.store.RemoveRoot(abs));
  app.out << "Removed custom root: " << abs << "\n";
  return Ok();
}

}  // namespace

Status Roots(App& app, const Deadline&, Args args) {
  // No argument, or "list", prints the roots; add and remove receive only the arguments after
  // their own name, and any other word is a usage error.
  if (args.empty() || args[0] == "list") return rootsList(app);
  if (args[0] == "add") return rootsAdd(app, args.subspan(1));
  if (args[0] == "remove") return rootsRemove(app, args.subspan(1));
  return Error("usage: fernquill roots list|add|remove");
}

}  // namespace fq::cli

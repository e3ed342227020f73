#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/app.h"
#include "install/package.h"
#include "model/catalog.h"
#include "model/local.h"

/// The install engine shared by install and update.
namespace fq::cli {

struct InstallOptions {
  std::vector<std::string> ids;
  std::string target = "codex";
  bool force = false;
  bool accept_review_risk = false;
};

/// `parseInstall`: options and IDs in any order; options only as whole arguments.
Result<InstallOptions> ParseInstall(Args args);

/// `safeName`: lower-case a-z and 0-9 kept, every run of other characters one "-",
/// no "-" at either end.
std::string SafeName(std::string_view text);

/// `installSkill`: fetches the record, applies the reference-only check and the risk gates,
/// fetches the manifest and package, and installs into the target roots (the explicit roots
/// when given, else the roots the target word selects).
Status InstallSkill(App& app, const Deadline& deadline, const std::string& id,
                    const std::string& target, bool force, bool accept_review_risk,
                    const std::vector<model::Root>* explicit_roots);

/// What the engine installs, after the catalog checks.
struct InstallPlan {
  const model::Skill& skill;
  const model::Manifest& manifest;
  install::Package& package;
  std::vector<model::Root> roots;
  bool force = false;
};

/// The engine: prepares a staging copy in every root, commits all roots by renames with
/// backups (rolled back together when one fails), then records hashes and inventory rows and
/// keeps each replaced copy in the trash. Staging folders are removed on every way out.
Status InstallToRoots(App& app, const InstallPlan& plan);

}  // namespace fq::cli

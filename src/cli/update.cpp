/*
 * Implements the update command. It takes the managed inventory rows for one skill ID, or for all
 * skills, and groups their root paths by skill ID. It then reinstalls each skill into exactly
 * those roots through InstallSkill and stops at the first failure.
 */
#include <map>

#include "base/text.h"
#include "cli/commands.h"
#include "cli/install.h"

namespace fq::cli {

Status Update(App& app, const Deadline& deadline, Args args) {
  bool force = false, accept_review_risk = false, all = false;
  std::string id;
  // Flags may appear anywhere. Any other word starting with a dash is rejected, and a second
  // positional word is an error.
  for (const std::string& a : args) {
    if (a == "--force") {
      force = true;
    } else if (a == "--accept-review-risk") {
      accept_review_risk = true;
    } else if (a == "--all") {
      all = true;
    } else if (StartsWith(a, "-")) {
      return Error("unknown option " + a);
    } else if (!id.empty()) {
      return Error("update accepts one artifact ID");
    } else {
      id = a;
    }
  }
  if (!id.empty() && all) return Error("choose an ID or --all, not both");

  FQ_ASSIGN_OR_RETURN(std::vector<model::InventoryItem> rows, app.store.Inventory());
  // Skill ID -> the roots where it is installed, in inventory order; std::map iterates the
  // IDs in byte order.
  std::map<std::string, std::vector<model::Root>> plan;
  for (const auto& row : rows) {
    // With neither an ID nor --all, only rows whose SkillID is empty match.
    if (!row.Managed || (!all && row.SkillID != id)) continue;
    plan[row.SkillID].push_back({0, row.Platform, "managed", row.RootPath, false});
  }
  if (plan.empty()) return Error("no managed installations matched");
  for (const auto& [skill_id, roots] : plan) {
    // The collected roots are passed by pointer and the flags pass through unchanged.
    Status st = InstallSkill(app, deadline, skill_id, "", force, accept_review_risk, &roots);
    // Skills updated before the failing one stay updated; the error is wrapped with the skill ID.
    if (!st.ok()) return Error::Wrap("update " + skill_id, std::move(st).error());
  }
  return Ok();
}

}  // namespace fq::cli

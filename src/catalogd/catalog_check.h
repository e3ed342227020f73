#pragma once

#include <string>
#include <vector>

namespace fq::catalogd {

/// What `fernquill-catalog check` found in a catalog folder.
struct CheckReport {
  /// One line per problem, "WHERE: WHAT", WHERE relative to the catalog folder.
  std::vector<std::string> problems;
  int skills = 0;  ///< Skill folders examined
  int labs = 0;    ///< lab folders examined
};

/// Validates a whole catalog folder and reports every problem instead of stopping at the
/// first, so that a team can fix a catalog in one pass:
///   - rankings.json is a JSON object with text "date", "generatedAt", "dataMode" and a list
///     "order" of ids of existing Skill folders, each at most once, and no other keys;
///   - every skills/ID/skill.json decodes as the client decodes a catalog record, its "id" is
///     ID, and skills/ID/files packs into a package the client accepts (PackSkill);
///   - every labs/MODULE is named after an official lab module, and its archive unpacks and
///     passes the layout check exactly as `fernquill lab init` would unpack and check it.
/// Lab archives are unpacked into a temporary folder under `temp_parent`, removed afterwards.
CheckReport CheckCatalog(const std::string& root, const std::string& temp_parent);

}  // namespace fq::catalogd

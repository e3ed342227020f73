#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_reader.h"
#include "model/catalog.h"

namespace fq::catalogd {

/// One Skill of the served catalog: its record, its computed manifest and its package.
struct SkillEntry {
  Json record;  ///< the catalog record from skill.json, served as it is
  model::Manifest manifest;
  std::string package;  ///< the ZIP package of the Skill's files
};

/// Everything the server answers, built once at start-up from a catalog folder:
///   ROOT/rankings.json            {"date","generatedAt","dataMode","order":[ids...]}
///   ROOT/skills/ID/skill.json     the catalog record of Skill ID ("id" must be ID)
///   ROOT/skills/ID/files/**       the Skill's files, packed into its package
///   ROOT/labs/MODULE/**           an official lab folder, packed into MODULE.zip
struct Catalog {
  std::string date;
  std::string generated_at;
  std::string data_mode;
  std::vector<std::string> order;  ///< ranking order of skill ids
  std::map<std::string, SkillEntry> skills;
  std::map<std::string, std::string> labs;  ///< module id -> archive bytes

  /// The RankingResponse body.
  std::string RankingsJSON() const;
  /// The SkillsResponse body: skills whose id, slug, name, summary, description or tags
  /// contain `query` without regard to letter case, ranked ones first, at most `limit`.
  std::string SearchJSON(std::string_view query, int64_t limit) const;
};

/// Reads and packs a catalog folder. Fails on a malformed record, an id that does not match
/// its folder, or a Skill folder that does not pack (see PackSkill).
Result<Catalog> LoadCatalog(const std::string& root);

/// Reads a file holding one JSON object; errors name the file.
Result<Json> ReadJSONObject(const std::string& path);

/// The archive that the server gives out for an official lab folder: every folder and
/// regular file under `dir`, in byte order of their paths; anything else fails.
Result<std::string> PackLab(const std::string& dir);

/// An API error body {"error":{"code":..,"message":{"zh-CN":..,"en":..}}}.
std::string ErrorJSON(const std::string& code, const std::string& zh, const std::string& en);

}  // namespace fq::catalogd

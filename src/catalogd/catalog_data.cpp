/*
 * Loads a catalog folder into memory and renders the server's JSON bodies from it. Load reads
 * rankings.json, loads and packs each skill folder after checking its record id, validates the
 * ranking order against the loaded skills and zips each lab folder; LoadCatalog wraps it so that
 * JSON exceptions become errors. RankingsJSON and SearchJSON then read the loaded Catalog and rely
 * on every id in order having an entry in skills.
 */
#include "catalogd/catalog_data.h"

#include <algorithm>
#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "base/text.h"
#include "catalogd/skill_pack.h"
#include "catalogd/zip_writer.h"

namespace fq::catalogd {

namespace {

std::string Dump(const Json& v) {
  // Compact output without ASCII escaping; invalid UTF-8 is replaced instead of throwing.
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string StringField(const Json& obj, const char* key) {
  auto it = obj.find(key);
  // A missing key or a non-string value reads as an empty string.
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<Json> ReadJSONObject(const std::string& p) {
  FQ_ASSIGN_OR_RETURN(std::string text, ReadFile(RealFS(), p));
  auto v = ParseFirstJson(text);
  if (!v.ok()) return Error::Wrap(p, std::move(v).error());
  if (!v->is_object()) return Error(p + ": not a JSON object");
  return std::move(v).value();
}

Result<std::string> PackLab(const std::string& dir) {
  std::vector<ZipMember> members;
  FQ_TRY(Walk(RealFS(), dir, [&](const WalkEntry& e) -> Status {
    // The walk's own root gets no member.
    if (e.rel == ".") return Ok();
    if (e.type == FileType::kDirectory) {
      // Folders become members named with a trailing "/" and no data.
      members.push_back({e.rel + "/", "", true});
      return Ok();
    }
    // A link or other special file fails the whole archive.
    if (e.type != FileType::kRegular) return Error(e.rel + ": not a regular file or folder");
    FQ_ASSIGN_OR_RETURN(std::string data, ReadFile(RealFS(), e.path));
    members.push_back({e.rel, std::move(data), false});
    return Ok();
  }));
  // Sorting by name gives the same member order whatever order the walk visits entries in.
  std::sort(members.begin(), members.end(),
            [](const ZipMember& a, const ZipMember& b) { return a.name < b.name; });
  return WriteZip(members);
}

namespace {

Result<SkillEntry> LoadSkill(const std::string& dir, const std::string& id,
                             const std::string& created_at) {
  SkillEntry entry;
  FQ_ASSIGN_OR_RETURN(entry.record, ReadJSONObject(path::Join(dir, "skill.json")));
  if (StringField(entry.record, "id") != id) {
    return Error(path::Join(dir, "skill.json") + ": \"id\" must be " + Quote(id));
  }
  auto packed =
      PackSkill(RealFS(), path::Join(dir, "files"), PackInfoFromRecord(entry.record, created_at));
  if (!packed.ok()) return Error::Wrap(path::Join(dir, "files"), std::move(packed).error());
  entry.manifest = std::move(packed->manifest);
  entry.package = std::move(packed->package);
  return entry;
}

Result<std::vector<std::string>> SubFolders(const std::string& dir) {
  auto exists = PathExists(RealFS(), dir);
  if (!exists.ok()) return std::move(exists).error();
  std::vector<std::string> names;
  // A missing folder yields no names rather than an error, and non-folder entries are skipped
  // without complaint.
  if (!*exists) return names;
  FQ_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, RealFS().ReadDir(dir));
  for (const DirEntry& e : entries) {
    if (e.type == FileType::kDirectory) names.push_back(e.name);
  }
  return names;
}

Result<Catalog> Load(const std::string& root) {
  Catalog c;
  // Absent or non-string fields become empty strings.
  FQ_ASSIGN_OR_RETURN(Json rankings, ReadJSONObject(path::Join(root, "rankings.json")));
  c.date = StringField(rankings, "date");
  c.generated_at = StringField(rankings, "generatedAt");
  c.data_mode = StringField(rankings, "dataMode");

  const std::string skills_dir = path::Join(root, "skills");
  FQ_ASSIGN_OR_RETURN(std::vector<std::string> ids, SubFolders(skills_dir));
  for (const std::string& id : ids) {
    FQ_ASSIGN_OR_RETURN(SkillEntry entry,
                        LoadSkill(path::Join(skills_dir, id), id, c.generated_at));
    c.skills.emplace(id, std::move(entry));
  }
  // Without an "order" array the ranking is empty; each listed id must be a string naming a loaded
  // skill, or the whole load fails.
  if (auto it = rankings.find("order"); it != rankings.end() && it->is_array()) {
    for (const Json& id : *it) {
      if (!id.is_string() || c.skills.count(id.get<std::string>()) == 0) {
        return Error("rankings.json: unknown skill " + Dump(id) + " in \"order\"");
      }
      c.order.push_back(id.get<std::string>());
    }
  }

  const std::string labs_dir = path::Join(root, "labs");
  FQ_ASSIGN_OR_RETURN(std::vector<std::string> modules, SubFolders(labs_dir));
  for (const std::string& module : modules) {
    auto zip = PackLab(path::Join(labs_dir, module));
    if (!zip.ok()) return Error::Wrap(path::Join(labs_dir, module), std::move(zip).error());
    c.labs.emplace(module, std::move(zip).value());
  }
  return c;
}

bool Matches(const Json& record, const std::string& needle) {
  // The caller passes an already lower-cased needle; the empty needle matches every record.
  if (needle.empty()) return true;
  auto contains = [&](const std::string& text) {
    return ToLower(text).find(needle) != std::string::npos;
  };
  for (const char* key : {"id", "slug", "name"}) {
    if (contains(StringField(record, key))) return true;
  }
  for (const char* key : {"summary", "description"}) {
    auto it = record.find(key);
    if (it == record.end() || !it->is_object()) continue;
    // Only the "en" and "zh-CN" texts of these objects are searched.
    if (contains(StringField(*it, "en")) || contains(StringField(*it, "zh-CN"))) return true;
  }
  if (auto it = record.find("tags"); it != record.end() && it->is_array()) {
    for (const Json& tag : *it) {
      if (tag.is_string() && contains(tag.get<std::string>())) return true;
    }
  }
  return false;
}

}  // namespace

Result<Catalog> LoadCatalog(const std::string& root) {
  try {
    return Load(root);
  } catch (const Json::exception& e) {
    return Error(std::string("catalog ") + root + ": " + e.what());
  }
}

std::string Catalog::RankingsJSON() const {
  Json body = Json::object();
  body["date"] = date;
  body["generatedAt"] = generated_at;
  body["dataMode"] = data_mode;
  body["skills"] = Json::array();
  // at() cannot fail here because Load admits into order only ids that are in skills.
  for (const std::string& id : order) body["skills"].push_back(skills.at(id).record);
  return Dump(body);
}

std::string Catalog::SearchJSON(std::string_view query, int64_t limit) const {
  const std::string needle = ToLower(query);
  // Ranked ids come first in ranking order, then unranked ones in the map's sorted id order.
  std::vector<std::string> ids = order;
  std::set<std::string> ranked(order.begin(), order.end());
  for (const auto& [id, entry] : skills) {
    if (ranked.count(id) == 0) ids.push_back(id);
  }
  Json items = Json::array();
  for (const std::string& id : ids) {
    // The limit is checked before matching, so with limit 2 the scan stops right after the second
    // match.
    if (static_cast<int64_t>(items.size()) >= limit) break;
    const Json& record = skills.at(id).record;
    if (Matches(record, needle)) items.push_back(record);
  }
  Json body = Json::object();
  body["items"] = items;
  body["count"] = items.size();
  return Dump(body);
}

std::string ErrorJSON(const std::string& code, const std::string& zh, const std::string& en) {
  Json body = {{"error", {{"code", code}, {"message", {{"zh-CN", zh}, {"en", en}}}}}};
  return Dump(body);
}

}  // namespace fq::catalogd

#include "catalogd/catalog_data.h"

#include <algorithm>
#include <set>

#include "base/fs.h"
#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "catalogd/zip_writer.h"
#include "install/package_identity.h"

namespace fq::catalogd {

namespace {

std::string Dump(const Json& v) {
  return v.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string StringField(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<Json> ReadJSONFile(const std::string& p) {
  FQ_ASSIGN_OR_RETURN(std::string text, ReadFile(RealFS(), p));
  auto v = ParseFirstJson(text);
  if (!v.ok()) return Error::Wrap(p, std::move(v).error());
  if (!v->is_object()) return Error(p + ": not a JSON object");
  return std::move(v).value();
}

// The regular files of a folder as archive members, in byte order of their paths.
Result<std::vector<ZipMember>> CollectMembers(const std::string& dir, bool with_dirs) {
  std::vector<ZipMember> members;
  FQ_TRY(Walk(RealFS(), dir, [&](const WalkEntry& e) -> Status {
    if (e.rel == ".") return Ok();
    if (e.type == FileType::kDirectory) {
      if (with_dirs) members.push_back({e.rel + "/", "", true});
      return Ok();
    }
    if (e.type != FileType::kRegular) return Error(e.path + ": not a regular file");
    FQ_ASSIGN_OR_RETURN(std::string data, ReadFile(RealFS(), e.path));
    members.push_back({e.rel, std::move(data), false});
    return Ok();
  }));
  std::sort(members.begin(), members.end(),
            [](const ZipMember& a, const ZipMember& b) { return a.name < b.name; });
  return members;
}

Result<SkillEntry> LoadSkill(const std::string& dir, const std::string& id,
                             const std::string& created_at) {
  SkillEntry entry;
  FQ_ASSIGN_OR_RETURN(entry.record, ReadJSONFile(path::Join(dir, "skill.json")));
  if (StringField(entry.record, "id") != id) {
    return Error(path::Join(dir, "skill.json") + ": \"id\" must be " + Quote(id));
  }
  FQ_ASSIGN_OR_RETURN(std::vector<ZipMember> members,
                      CollectMembers(path::Join(dir, "files"), false));
  if (members.empty()) return Error(dir + ": the Skill has no files");

  model::Manifest& m = entry.manifest;
  m.SchemaVersion = 1;
  m.SkillID = id;
  m.Version = StringField(entry.record, "latestVersion");
  m.SourceURL = StringField(entry.record, "sourceUrl");
  m.SourceCommit = StringField(entry.record, "sourceCommit");
  m.License = StringField(entry.record, "license");
  m.CreatedAt = created_at;
  for (const ZipMember& member : members) {
    std::string media = MediaTypeFor(member.name);
    if (media.empty()) {
      return Error(path::Join(dir, "files/" + member.name) +
                   ": a package may not carry this type of file");
    }
    m.Files.push_back(
        {member.name, Sha256Hex(member.data), static_cast<int64_t>(member.data.size()), media});
    m.TotalBytes += static_cast<int64_t>(member.data.size());
  }
  m.PackageSHA256 = install::PackageIdentity(m, true);
  FQ_ASSIGN_OR_RETURN(entry.package, WriteZip(members));
  return entry;
}

Result<std::vector<std::string>> SubFolders(const std::string& dir) {
  auto exists = PathExists(RealFS(), dir);
  if (!exists.ok()) return std::move(exists).error();
  std::vector<std::string> names;
  if (!*exists) return names;
  FQ_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, RealFS().ReadDir(dir));
  for (const DirEntry& e : entries) {
    if (e.type == FileType::kDirectory) names.push_back(e.name);
  }
  return names;
}

Result<Catalog> Load(const std::string& root) {
  Catalog c;
  FQ_ASSIGN_OR_RETURN(Json rankings, ReadJSONFile(path::Join(root, "rankings.json")));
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
    FQ_ASSIGN_OR_RETURN(std::vector<ZipMember> members,
                        CollectMembers(path::Join(labs_dir, module), true));
    FQ_ASSIGN_OR_RETURN(std::string zip, WriteZip(members));
    c.labs.emplace(module, std::move(zip));
  }
  return c;
}

bool Matches(const Json& record, const std::string& needle) {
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
  for (const std::string& id : order) body["skills"].push_back(skills.at(id).record);
  return Dump(body);
}

std::string Catalog::SearchJSON(std::string_view query, int64_t limit) const {
  const std::string needle = ToLower(query);
  std::vector<std::string> ids = order;
  std::set<std::string> ranked(order.begin(), order.end());
  for (const auto& [id, entry] : skills) {
    if (ranked.count(id) == 0) ids.push_back(id);
  }
  Json items = Json::array();
  for (const std::string& id : ids) {
    if (static_cast<int64_t>(items.size()) >= limit) break;
    const Json& record = skills.at(id).record;
    if (Matches(record, needle)) items.push_back(record);
  }
  Json body = Json::object();
  body["items"] = items;
  body["count"] = items.size();
  return Dump(body);
}

std::string MediaTypeFor(std::string_view p) {
  static const std::map<std::string, std::string> kByExtension = {
      {".md", "text/markdown"},      {".mdx", "text/mdx"},          {".txt", "text/plain"},
      {".json", "application/json"}, {".yaml", "application/yaml"}, {".yml", "application/yaml"},
      {".toml", "application/toml"}, {".ini", "text/plain"},        {".cfg", "text/plain"},
      {".conf", "text/plain"},       {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".cjs", "text/javascript"},   {".ts", "text/typescript"},    {".tsx", "text/typescript"},
      {".jsx", "text/javascript"},   {".py", "text/x-python"},      {".sh", "application/x-sh"},
      {".ps1", "text/plain"},        {".bat", "text/plain"},        {".cmd", "text/plain"},
      {".sql", "application/sql"},   {".xml", "application/xml"},   {".csv", "text/csv"},
      {".html", "text/html"},        {".css", "text/css"},          {".svg", "image/svg+xml"},
  };
  static const std::set<std::string> kLegalNames = {"license", "notice", "copying", "authors",
                                                    "contributors"};
  std::string_view name =
      p.substr(p.find_last_of("/\\") == std::string_view::npos ? 0 : p.find_last_of("/\\") + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return kLegalNames.count(ToLower(name)) ? "text/plain" : "";
  }
  auto it = kByExtension.find(ToLower(name.substr(dot)));
  return it == kByExtension.end() ? "" : it->second;
}

std::string ErrorJSON(const std::string& code, const std::string& zh, const std::string& en) {
  Json body = {{"error", {{"code", code}, {"message", {{"zh-CN", zh}, {"en", en}}}}}};
  return Dump(body);
}

}  // namespace fq::catalogd

/*
 * Walks a catalog folder and collects every problem as "WHERE: WHAT" lines instead of stopping at
 * the first. A Checker is built per call and used once: Run lists the skill folders, checks
 * rankings.json against their ids, checks each skill's record and packs its files, then packs each
 * lab folder, unpacks it into a temporary folder and checks its layout. Every check appends to the
 * shared report, which Run moves out at the end.
 */
#include "catalogd/catalog_check.h"

#include <map>
#include <optional>
#include <set>

#include "base/fs.h"
#include "base/json_reader.h"
#include "base/path.h"
#include "base/text.h"
#include "catalogd/catalog_data.h"
#include "catalogd/skill_pack.h"
#include "lab/archive.h"
#include "lab/modules.h"
#include "model/catalog.h"

namespace fq::catalogd {

namespace {

class Checker {
 public:
  Checker(std::string root, std::string temp_parent)
      : root_(std::move(root)), temp_parent_(std::move(temp_parent)) {}

  CheckReport Run() {
    std::vector<std::string> ids = Folders("skills", /*required=*/true);
    report_.skills = static_cast<int>(ids.size());
    CheckRankings(std::set<std::string>(ids.begin(), ids.end()));
    for (const std::string& id : ids) CheckSkill(id);
    std::vector<std::string> modules = Folders("labs", /*required=*/false);
    report_.labs = static_cast<int>(modules.size());
    for (const std::string& module : modules) CheckLab(module);
    // Moving the report out leaves the Checker empty, so Run is meant to be called once per
    // Checker.
    return std::move(report_);
  }

 private:
  void Problem(const std::string& where, const std::string& what) {
    report_.problems.push_back(where + ": " + what);
  }

  std::string Full(const std::string& rel) const { return path::Join(root_, rel); }

  // The sub-folders of a top-level folder; other entries (links included, which the server
  // would not follow) are problems.
  std::vector<std::string> Folders(const std::string& rel, bool required) {
    std::vector<std::string> names;
    auto entries = RealFS().ReadDir(Full(rel));
    if (!entries.ok()) {
      // A missing skills folder is a problem; a missing labs folder is not, since that call passes
      // required as false.
      if (!entries.error().Is(ErrorKind::kNotExist)) {
        Problem(rel, entries.error().message());
      } else if (required) {
        Problem(rel, "missing");
      }
      return names;
    }
    for (const DirEntry& e : *entries) {
      if (e.type == FileType::kDirectory) {
        names.push_back(e.name);
      } else {
        Problem(rel + "/" + e.name, "not a folder");
      }
    }
    return names;
  }

  std::optional<Json> ReadObject(const std::string& rel) {
    auto text = ReadFile(RealFS(), Full(rel));
    if (!text.ok()) {
      Problem(rel, text.error().Is(ErrorKind::kNotExist) ? "missing" : text.error().message());
      return std::nullopt;
    }
    auto value = ParseFirstJson(*text);
    if (!value.ok()) {
      Problem(rel, "invalid JSON: " + value.error().message());
      return std::nullopt;
    }
    if (!value->is_object()) {
      Problem(rel, "not a JSON object");
      return std::nullopt;
    }
    return std::move(value).value();
  }

  void CheckRankings(const std::set<std::string>& ids) {
    const std::string rel = "rankings.json";
    std::optional<Json> rankings = ReadObject(rel);
    if (!rankings) return;
    std::string date, generated_at, data_mode;
    std::vector<std::string> order;
    // The field readers are chained and their outcome read once through status(); RejectUnknown
    // makes any key besides these four a problem.
    Status st = JsonFields(*rankings, "rankings")
                    .String("date", &date)
                    .String("generatedAt", &generated_at)
                    .String("dataMode", &data_mode)
                    .StringList("order", &order)
                    .RejectUnknown({"date", "generatedAt", "dataMode", "order"})
                    .status();
    if (!st.ok()) {
      Problem(rel, st.error().message());
      return;
    }
    std::set<std::string> seen;
    for (const std::string& id : order) {
      // An unknown id is reported at each of its listings; a known id is reported again from its
      // second listing on.
      if (ids.count(id) == 0) {
        Problem(rel, "unknown skill " + Quote(id) + " in \"order\"");
      } else if (!seen.insert(id).second) {
        Problem(rel, "skill " + Quote(id) + " listed twice in \"order\"");
      }
    }
  }

  void CheckSkill(const std::string& id) {
    const std::string dir = "skills/" + id;
    const std::string record_rel = dir + "/skill.json";
    std::optional<Json> record = ReadObject(record_rel);
    if (record) {
      model::Skill skill;
      if (Status st = model::DecodeSkill(*record, &skill); !st.ok()) {
        Problem(record_rel, st.error().message());
      } else if (skill.ID != id) {
        Problem(record_rel, "\"id\" must be " + Quote(id));
      }
    }
    const std::string files_rel = dir + "/files";
    auto exists = PathExists(RealFS(), Full(files_rel));
    // Only a confirmed absence stops here; if the existence test itself fails, packing is still
    // tried.
    if (exists.ok() && !*exists) {
      Problem(files_rel, "missing");
      return;
    }
    // The files are checked even when skill.json is unreadable, with an empty object in place of
    // the record and an empty creation time.
    auto packed = PackSkill(RealFS(), Full(files_rel),
                            PackInfoFromRecord(record ? *record : Json::object(), ""));
    if (!packed.ok()) Problem(files_rel, packed.error().message());
  }

  void CheckLab(const std::string& module) {
    const std::string rel = "labs/" + module;
    // An unofficial name is reported, but the archive is still packed and checked.
    if (lab::ModuleNumber(module) == 0) {
      Problem(rel, "not an official lab module (fernquill lab init asks only for those)");
    }
    auto archive = PackLab(Full(rel));
    if (!archive.ok()) {
      Problem(rel, archive.error().message());
      return;
    }
    // A fresh folder, readable only by its owner, for each lab, so the unpacked files of different
    // labs never mix.
    auto tmp = MakeTempDir(RealFS(), temp_parent_, ".fernquill-check-", 0700);
    if (!tmp.ok()) {
      Problem(rel, "cannot unpack for checking: " + tmp.error().message());
      return;
    }
    Status st = lab::ExtractArchive(RealFS(), *archive, *tmp);
    if (st.ok()) st = lab::ValidateLabLayout(RealFS(), *tmp);
    (void)RealFS().RemoveAll(*tmp);
    if (!st.ok()) Problem(rel, st.error().message());
  }

  std::string root_;
  std::string temp_parent_;
  CheckReport report_;
};

}  // namespace

CheckReport CheckCatalog(const std::string& root, const std::string& temp_parent) {
  // Each call builds a new Checker, so reports never share state.
  return Checker(root, temp_parent).Run();
}

}  // namespace fq::catalogd

/*
 * Implements the pack and check subcommands of the catalog tool. Pack fills the manifest fields in
 * a fixed order: the catalog record, then the folder name for the id, then command-line overrides,
 * then the current time. It then validates the id, packs with PackSkill and writes the ZIP and the
 * manifest atomically into the output folder. Check runs CheckCatalog with a temporary-folder
 * parent taken from TMPDIR and prints each problem it finds.
 */
#include "catalogd/tools.h"

#include "base/flags.h"
#include "base/fs.h"
#include "base/os.h"
#include "base/path.h"
#include "base/text.h"
#include "base/time.h"
#include "catalogd/catalog_check.h"
#include "catalogd/catalog_data.h"
#include "catalogd/skill_pack.h"
#include "model/catalog.h"

namespace fq::catalogd {

namespace {

// The id names the output files, so it must be a single, ordinary file name.
Status CheckID(const std::string& id) {
  // A slash or backslash would place ID.zip in another folder; "." and ".." are refused as well.
  if (id.empty() || id == "." || id == ".." || id.find_first_of("/\\") != std::string::npos) {
    return Error("invalid skill id " + Quote(id) + " (use --id)");
  }
  return Ok();
}

// A catalog entry is a folder with both skill.json and files/; anything else is packed whole.
bool IsCatalogEntry(const std::string& folder) {
  // Stat follows links, so a linked skill.json or files/ still counts; if either is missing or has
  // the wrong type, the whole folder is packed.
  auto record = RealFS().Stat(path::Join(folder, "skill.json"));
  auto files = RealFS().Stat(path::Join(folder, "files"));
  return record.ok() && record->IsRegular() && files.ok() && files->IsDir();
}

void Override(std::string* field, const std::string& given) {
  // An empty flag value means "not given", so a flag cannot clear a field to empty.
  if (!given.empty()) *field = given;
}

std::string TempParent() {
  auto tmp = os::Getenv("TMPDIR");
  // An unset TMPDIR and an empty one both fall back to /tmp.
  return tmp && !tmp->empty() ? *tmp : "/tmp";
}

}  // namespace

Status Pack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FlagSet flags("fernquill-catalog pack", err);
  PackInfo given;
  std::string out_dir;
  flags.String("out", &out_dir, ".", "folder to write ID.zip and ID.manifest.json to");
  flags.String("id", &given.skill_id, "", "Skill id (default: the record's id or the folder name)");
  flags.String("version", &given.version, "", "manifest \"version\"");
  flags.String("source-url", &given.source_url, "", "manifest \"sourceUrl\"");
  flags.String("source-commit", &given.source_commit, "", "manifest \"sourceCommit\"");
  flags.String("license", &given.license, "", "manifest \"license\"");
  flags.String("created-at", &given.created_at, "",
               "manifest \"createdAt\" (default: the current time)");
  FQ_TRY(flags.Parse(args));
  if (flags.Args().size() != 1) {
    return Error("usage: fernquill-catalog pack [options] FOLDER");
  }
  const std::string folder = flags.Args()[0];

  PackInfo info;
  std::string files_dir = folder;
  if (IsCatalogEntry(folder)) {
    FQ_ASSIGN_OR_RETURN(Json record, ReadJSONObject(path::Join(folder, "skill.json")));
    // The creation time is left empty here because it is always set below, from the flag or the
    // clock.
    info = PackInfoFromRecord(record, "");
    files_dir = path::Join(folder, "files");
  }
  // With no record, or a record without "id", the id is the last element of the absolute path, so
  // "." names the working directory's own folder.
  if (info.skill_id.empty()) {
    FQ_ASSIGN_OR_RETURN(std::string abs, path::Abs(folder));
    info.skill_id = path::Base(abs);
  }
  Override(&info.skill_id, given.skill_id);
  Override(&info.version, given.version);
  Override(&info.source_url, given.source_url);
  Override(&info.source_commit, given.source_commit);
  Override(&info.license, given.license);
  // Only the clock's whole seconds are formatted, so the default time has no fractional part.
  info.created_at = given.created_at.empty()
                        ? Time::FromUnix(RealClock().Now().UnixSeconds(), 0).Format()
                        : given.created_at;
  // Checked after all overrides, so a bad --id and a bad record or folder name are both caught
  // before anything is written.
  FQ_TRY(CheckID(info.skill_id));

  auto packed = PackSkill(RealFS(), files_dir, info);
  // Prefixes the error with files_dir, the folder actually packed (files/ for a catalog entry),
  // because PackSkill reports paths relative to it.
  if (!packed.ok()) return Error::Wrap(files_dir, std::move(packed).error());

  const std::string zip_path = path::Join(out_dir, info.skill_id + ".zip");
  const std::string manifest_path = path::Join(out_dir, info.skill_id + ".manifest.json");
  // Each file goes through a temporary name with the given prefix; the package is written before
  // its manifest.
  FQ_TRY(RealFS().MkdirAll(out_dir, 0755));
  FQ_TRY(WriteFileAtomic(RealFS(), zip_path, packed->package, 0644, ".fernquill-pack-"));
  FQ_TRY(WriteFileAtomic(RealFS(), manifest_path, model::EncodeManifestIndented(packed->manifest),
                         0644, ".fernquill-pack-"));
  const model::Manifest& m = packed->manifest;
  // For example "Packed demo 1.0.0: 5 files, 70 bytes"; the version is left out when empty, and a
  // single file reads "1 file".
  out << "Packed " << m.SkillID << (m.Version.empty() ? "" : " " + m.Version) << ": "
      << m.Files.size() << (m.Files.size() == 1 ? " file, " : " files, ") << m.TotalBytes
      << " bytes\n"
      << "Package:  " << zip_path << "\n"
      << "Manifest: " << manifest_path << "\n"
      << "Identity: " << m.PackageSHA256 << "\n";
  return Ok();
}

Status Check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  FlagSet flags("fernquill-catalog check", err);
  std::string root;
  flags.String("root", &root, "catalog", "catalog folder (rankings.json, skills/, labs/)");
  FQ_TRY(flags.Parse(args));
  if (flags.Args().size() > 1) return Error("usage: fernquill-catalog check [--root DIR | DIR]");
  // A positional folder takes precedence over --root.
  if (flags.Args().size() == 1) root = flags.Args()[0];

  CheckReport report = CheckCatalog(root, TempParent());
  // Problems go to out, not err, and all of them are printed before the counting error is
  // returned.
  for (const std::string& problem : report.problems) out << problem << "\n";
  if (!report.problems.empty()) {
    return Error(std::to_string(report.problems.size()) + " problem(s) in catalog " + root);
  }
  out << "Catalog " << root << " is valid: " << report.skills << " skills, " << report.labs
      << " labs\n";
  return Ok();
}

}  // namespace fq::catalogd

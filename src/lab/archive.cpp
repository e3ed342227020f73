#include "lab/archive.h"

#include "base/path.h"
#include "base/sha256.h"
#include "base/text.h"
#include "lab/digests.h"
#include "lab/metadata.h"
#include "lab/modules.h"
#include "lab/paths.h"
#include "lab/source_url.h"

namespace fq::lab {

Status ValidateLabLayout(FileSystem& fs, const std::string& dir) {
  for (const char* name : {"pyproject.toml", "README.en.md", "README.zh-CN.md"}) {
    auto info = fs.Stat(path::Join(dir, name));
    if (!info.ok() || !info->IsRegular()) {
      return Error(std::string("official lab is missing ") + name);
    }
  }
  for (const char* name : {"starter", "solution", "tests", "scenario-packs"}) {
    auto info = fs.Stat(path::Join(dir, name));
    if (!info.ok() || !info->IsDir()) {
      return Error(std::string("official lab is missing ") + name + "/");
    }
  }
  FQ_ASSIGN_OR_RETURN(ControlSnapshot snapshot, TakeControlSnapshot(fs, dir));
  for (const FileDigest& d : snapshot.files) {
    if (StartsWith(d.Path, "tests/") && EndsWith(AsciiLower(d.Path), ".py")) return Ok();
  }
  return Error("official lab contains no Python tests");
}

namespace {

/// Everything Initialize does inside the temporary folder, up to the metadata file.
Result<Metadata> BuildLab(FileSystem& fs, std::string_view archive, const std::string& module,
                          std::string_view source_url, std::string_view skill_id,
                          const std::string& tmp, Time now) {
  FQ_TRY(ExtractArchive(fs, archive, tmp));
  FQ_TRY(ValidateLabLayout(fs, tmp));
  Status removed = fs.Remove(path::Join(tmp, kEvidenceFile));
  if (!removed.ok() && !removed.error().Is(ErrorKind::kNotExist)) return removed.error();
  FQ_ASSIGN_OR_RETURN(ControlSnapshot controls, TakeControlSnapshot(fs, tmp));
  FQ_ASSIGN_OR_RETURN(std::string fixtures, FixtureHash(fs, tmp));
  const std::string digest = Sha256Hex(archive);

  Metadata m;
  m.SchemaVersion = 1;
  m.Kind = kOfficialKind;
  m.ModuleID = module;
  m.ModuleNumber = ModuleNumber(module);
  m.LabVersion = "sha256:" + digest;
  m.SourceURL = StripUserInfo(source_url);
  m.ArchiveSHA256 = digest;
  m.SkillID = std::string(TrimSpace(skill_id));
  m.InitializedAt = now.UTC().Format();
  m.TestCommand = kTestCommand;
  m.ControlFiles = std::move(controls.files);
  m.TestSuiteHash = std::move(controls.hash);
  m.OfficialFixtureHash = std::move(fixtures);
  FQ_TRY(WriteJSONAtomic(fs, path::Join(tmp, kMetadataFile), EncodeMetadata(m)));
  return m;
}

}  // namespace

Result<Metadata> Initialize(FileSystem& fs, std::string_view archive, std::string_view module,
                            std::string_view source_url, std::string_view skill_id,
                            const std::string& dest, Time now) {
  FQ_ASSIGN_OR_RETURN(std::string module_id, NormalizeModule(module));
  FQ_TRY(ValidateSourceURL(source_url, module_id));
  FQ_ASSIGN_OR_RETURN(std::string abs_dest, path::Abs(dest));
  FQ_TRY(PrepareDestination(fs, abs_dest));
  const std::string parent = path::Dir(abs_dest);
  FQ_TRY(fs.MkdirAll(parent, 0755));
  FQ_ASSIGN_OR_RETURN(std::string tmp,
                      MakeTempDir(fs, parent, ".fernquill-lab-" + module_id + "-", 0700));

  auto built = BuildLab(fs, archive, module_id, source_url, skill_id, tmp, now);
  if (!built.ok()) {
    (void)fs.RemoveAll(tmp);
    return std::move(built).error();
  }
  Status renamed = fs.Rename(tmp, abs_dest);
  if (!renamed.ok()) {
    (void)fs.RemoveAll(tmp);
    return Error::Wrap("commit lab directory", std::move(renamed).error());
  }
  return std::move(built).value();
}

}  // namespace fq::lab

/*
 * Checks, in a fixed order, that a lab directory's stored evidence matches its metadata and its
 * files, reading files through the given FileSystem. Verify turns the directory into an absolute
 * root and loads the metadata. It checks the control files, then decodes the evidence JSON and
 * compares it field by field with the metadata and with hashes computed now. The first failing
 * check returns its error, so the order decides which message a caller sees when several things
 * are wrong.
 */
#include "lab/verify.h"

#include "base/path.h"
#include "base/text.h"
#include "base/time.h"
#include "lab/digests.h"
#include "lab/metadata.h"
#include "lab/modules.h"
#include "lab/paths.h"
#include "lab/run.h"

namespace fq::lab {

Result<Verification> Verify(FileSystem& fs, const std::string& lab_dir, const std::string& module) {
  FQ_ASSIGN_OR_RETURN(std::string root, path::Abs(lab_dir));
  FQ_ASSIGN_OR_RETURN(Metadata m, LoadMetadata(fs, root));
  // The module is normalized before the comparison, so "01" and "diagnostic" both match the
  // diagnostic lab.
  FQ_ASSIGN_OR_RETURN(std::string module_id, NormalizeModule(module));
  if (m.ModuleID != module_id) {
    return Error("lab at " + root + " is module " + m.ModuleID + ", not " + module_id);
  }
  // Runs before the evidence is read, so an edited control file is reported as a control change
  // even when the evidence is intact.
  FQ_TRY(VerifyControlFiles(fs, root, m));

  auto data = ReadFile(fs, path::Join(root, kEvidenceFile));
  if (!data.ok()) return Error::Wrap("read verification.json", std::move(data).error());
  // Parse and decode failures share the "invalid verification.json" prefix; decoding rejects keys
  // it does not know, such as an added "uploaded".
  auto json = ParseFirstJson(*data);
  if (!json.ok()) return Error::Wrap("invalid verification.json", std::move(json).error());
  auto decoded = DecodeVerification(*json);
  if (!decoded.ok()) return Error::Wrap("invalid verification.json", std::move(decoded).error());
  Verification v = std::move(decoded).value();

  if (v.SchemaVersion != 2) {
    return Error("unsupported verification schema " + std::to_string(v.SchemaVersion));
  }
  // The version and the archive digest together tie the evidence to this exact official lab.
  if (v.ModuleID != m.ModuleID || v.LabVersion != m.LabVersion ||
      v.ArchiveSHA256 != m.ArchiveSHA256) {
    return Error("verification does not match this official lab version");
  }
  if (v.SkillID != m.SkillID) {
    return Error("verification Skill context does not match initialized lab");
  }
  // The status is compared case-sensitively, so "Passed" fails, and the exit code must also be
  // zero.
  if (v.Status != "passed" || v.ExitCode != 0) return Error("local self-check has not passed");
  if (v.Command != kRecordedCommand) {
    return Error("verification command is not the official lab command");
  }
  if (v.TestSuiteHash != m.TestSuiteHash) {
    return Error("verification test suite hash does not match official controls");
  }
  // Recomputed from the files on disk now, so adding a scenario pack after the run changes it.
  FQ_ASSIGN_OR_RETURN(std::string fixtures, FixtureHash(fs, root));
  if (fixtures != v.FixtureHash) return Error("scenario fixtures changed after the test run");
  // A null "tests" value decodes to an empty list and fails here.
  if (v.Tests.empty()) return Error("verification contains no test results");
  for (const TestResult& t : v.Tests) {
    if (IsBlank(t.ID) || IsBlank(t.Name) || t.Status != "passed") {
      return Error("verification contains an invalid or non-passing test result");
    }
  }
  if (!Time::Parse(v.GeneratedAt).ok()) return Error("invalid verification timestamp");
  // ResolveRelative rejects a path that leaves the root, such as "../outside.xml", before any file
  // is read. A missing file or a directory then fails inside DigestFile, and any other difference
  // fails the equality check.
  for (const FileDigest& entry : v.ArtifactManifest) {
    FQ_ASSIGN_OR_RETURN(std::string resolved, ResolveRelative(root, entry.Path));
    auto now = DigestFile(fs, resolved, entry.Path);
    if (!now.ok()) {
      return Error::Wrap("verify artifact " + entry.Path, std::move(now).error());
    }
    if (!(*now == entry)) return Error("artifact changed after the test run: " + entry.Path);
  }
  return v;
}

}  // namespace fq::lab

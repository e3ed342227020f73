/*
 * Exports verified lab evidence into a new portfolio directory. ExportPortfolio resolves and
 * prepares the destination, creates a private temporary directory beside it and hands it to
 * Assemble. Assemble re-verifies each lab, copies its verification file and manifest artifacts
 * through CopyVerifiedFile, and writes portfolio.json and README.md. The temporary directory is
 * renamed onto the destination only when every step succeeds. On failure it is removed and the
 * count is reset, but the skip messages for labs that did not verify stay in the result.
 */
#include "lab/portfolio.h"

#include <map>

#include "base/json_writer.h"
#include "base/path.h"
#include "base/text.h"
#include "lab/digests.h"
#include "lab/modules.h"
#include "lab/paths.h"
#include "lab/records.h"
#include "lab/verify.h"

namespace fq::lab {

std::string EncodePortfolio(const Portfolio& p) {
  JsonWriter w(true);
  w.BeginObject();
  w.Key("schemaVersion").Int(p.SchemaVersion);
  w.Key("generatedAt").String(p.GeneratedAt);
  w.Key("entries");
  // An empty entry list is written as null, the same null-for-empty rule that the lab records
  // follow.
  if (p.Entries.empty()) {
    w.Null();
  } else {
    w.BeginArray();
    for (const PortfolioEntry& e : p.Entries) {
      w.BeginObject();
      w.Key("moduleId").String(e.ModuleID);
      w.Key("moduleNumber").Int(e.ModuleNumber);
      w.Key("labVersion").String(e.LabVersion);
      if (!e.SkillID.empty()) w.Key("skillId").String(e.SkillID);
      w.Key("verifiedAt").String(e.VerifiedAt);
      w.Key("testCount").Int(e.TestCount);
      w.Key("artifactCount").Int(e.ArtifactCount);
      w.Key("verificationRef").String(e.VerificationRef);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take();
}

Status CopyVerifiedFile(FileSystem& fs, const std::string& source, const std::string& target,
                        const std::string& name, const std::string& expected_sha) {
  FQ_ASSIGN_OR_RETURN(FileDigest digest, DigestFile(fs, source, name));
  // An empty expected hash skips this comparison; Assemble copies the verification file itself
  // this way because that file has no recorded hash.
  if (!expected_sha.empty() && !EqualFold(digest.SHA256, expected_sha)) {
    return Error("evidence hash changed while exporting: " + name);
  }
  FQ_ASSIGN_OR_RETURN(std::string data, ReadFile(fs, source));
  // The file is read again after hashing, so a size mismatch catches a change made between the
  // digest read and this read.
  if (static_cast<int64_t>(data.size()) != digest.Size) {
    return Error("evidence size changed while exporting: " + name);
  }
  FQ_TRY(fs.MkdirAll(path::Dir(target), 0755));
  // Lstat is used, so even a dangling link at the target counts as taken; two manifest entries
  // with the same path end the export here.
  auto existing = fs.Lstat(target);
  if (existing.ok()) return Error("duplicate portfolio evidence path: " + target);
  if (!existing.error().Is(ErrorKind::kNotExist)) return existing.error();
  FQ_ASSIGN_OR_RETURN(auto out, fs.Create(target, 0644, true));
  Status written = out->Write(data);
  // Close runs even when Write has failed, and a write error takes precedence over a close error.
  Status closed = out->Close();
  if (!written.ok()) return written;
  return closed;
}

std::string BuildPortfolioReadme(const std::vector<PortfolioEntry>& entries) {
  std::string out =
      "# FernQuill Ostrel local evidence portfolio\n\n"
      "This export contains locally verified evidence from first-party FernQuill labs. "
      "It is not a server-issued credential and does not include third-party Skill "
      "execution.\n\n"
      "| Module | Local self-check | Tests | Artifacts |\n"
      "| --- | --- | ---: | ---: |\n";
  for (const PortfolioEntry& e : entries) {
    // FormatPad2 gives two-digit numbers, producing rows like "| 03 · engineering-foundations |
    // <verifiedAt> | 3 | 1 |".
    out += "| " + FormatPad2(e.ModuleNumber) + " \u00b7 " + e.ModuleID + " | " + e.VerifiedAt +
           " | " + std::to_string(e.TestCount) + " | " + std::to_string(e.ArtifactCount) + " |\n";
  }
  out +=
      "\nUse `portfolio.json` as the machine-readable index. Verification files remain local "
      "evidence and are never uploaded by the CLI.\n";
  return out;
}

namespace {

/// Steps of the export that happen inside the temporary folder.
Status Assemble(FileSystem& fs, const std::vector<model::LabRecord>& labs, const std::string& tmp,
                Time now, ExportResult& result) {
  Portfolio portfolio;
  portfolio.GeneratedAt = now.UTC().Format();
  std::map<std::string, int> per_module;
  for (const model::LabRecord& lab : labs) {
    // Each lab is verified again here rather than trusted from earlier runs; a lab that fails goes
    // into skipped and the loop continues.
    auto verified = Verify(fs, lab.RootPath, lab.ModuleID);
    if (!verified.ok()) {
      result.skipped.push_back(lab.ModuleID + ": " + verified.error().message());
      continue;
    }
    const Verification& v = *verified;
    // A counter per module separates repeated labs: the first one uses the bare ID as its folder,
    // the second "diagnostic-2", the third "diagnostic-3", in the order of labs.
    const int n = ++per_module[v.ModuleID];
    const std::string folder = n == 1 ? v.ModuleID : v.ModuleID + "-" + std::to_string(n);
    const std::string entry_dir = path::Join(tmp, "evidence", folder);
    FQ_TRY(fs.MkdirAll(entry_dir, 0755));
    FQ_TRY(CopyVerifiedFile(fs, path::Join(lab.RootPath, kEvidenceFile),
                            path::Join(entry_dir, "verification.json"), kEvidenceFile, ""));
    for (const FileDigest& artifact : v.ArtifactManifest) {
      // Both ends go through ResolveRelative, so a manifest path that is unsafe or leaves the lab
      // root or the artifacts folder stops the whole export instead of skipping the lab.
      FQ_ASSIGN_OR_RETURN(std::string from, ResolveRelative(lab.RootPath, artifact.Path));
      FQ_ASSIGN_OR_RETURN(std::string to,
                          ResolveRelative(path::Join(entry_dir, "artifacts"), artifact.Path));
      FQ_TRY(CopyVerifiedFile(fs, from, to, artifact.Path, artifact.SHA256));
    }
    PortfolioEntry entry;
    entry.ModuleID = v.ModuleID;
    entry.ModuleNumber = ModuleNumber(v.ModuleID);
    entry.LabVersion = v.LabVersion;
    entry.SkillID = v.SkillID;
    entry.VerifiedAt = v.GeneratedAt;
    entry.TestCount = static_cast<int64_t>(v.Tests.size());
    entry.ArtifactCount = static_cast<int64_t>(v.ArtifactManifest.size());
    // The reference is relative to the portfolio root with "/" separators, so it stays valid after
    // the rename away from tmp.
    entry.VerificationRef = "evidence/" + folder + "/verification.json";
    portfolio.Entries.push_back(std::move(entry));
  }
  // This check comes after every lab has been tried, so the caller still receives all skip
  // messages along with this error.
  if (portfolio.Entries.empty()) return Error("no locally valid FernQuill lab evidence was found");
  FQ_TRY(WriteJSONAtomic(fs, path::Join(tmp, "portfolio.json"), EncodePortfolio(portfolio)));
  FQ_TRY(
      WriteFile(fs, path::Join(tmp, "README.md"), BuildPortfolioReadme(portfolio.Entries), 0644));
  result.count = static_cast<int>(portfolio.Entries.size());
  return Ok();
}

}  // namespace

ExportResult ExportPortfolio(FileSystem& fs, const std::vector<model::LabRecord>& labs,
                             const std::string& dest, Time now) {
  ExportResult result;
  auto abs = path::Abs(dest);
  if (!abs.ok()) {
    result.status = abs.error();
    return result;
  }
  result.dest = *abs;
  // The destination is checked before any temporary directory exists, so a refused destination
  // leaves nothing behind.
  result.status = PrepareDestination(fs, result.dest);
  if (!result.status.ok()) return result;
  const std::string parent = path::Dir(result.dest);
  result.status = fs.MkdirAll(parent, 0755);
  if (!result.status.ok()) return result;
  // The temporary directory is created in the destination's parent, so the commit is a rename
  // within one directory.
  auto tmp = MakeTempDir(fs, parent, ".fernquill-portfolio-", 0700);
  if (!tmp.ok()) {
    result.status = tmp.error();
    return result;
  }
  result.status = Assemble(fs, labs, *tmp, now, result);
  if (result.status.ok()) {
    Status renamed = fs.Rename(*tmp, result.dest);
    if (!renamed.ok()) result.status = Error::Wrap("commit portfolio directory", renamed.error());
  }
  // The cleanup result is ignored so the original failure stays in status. The count is reset
  // because Assemble sets it before the rename can still fail.
  if (!result.status.ok()) {
    (void)fs.RemoveAll(*tmp);
    result.count = 0;
  }
  return result;
}

}  // namespace fq::lab

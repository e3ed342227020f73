/*
 * Runs a lab's official pytest suite and records the outcome as verification evidence. Run first
 * checks the lab: its path, metadata, module, control files and interpreter. It then removes any
 * stale JUnit report and launches pytest through a CommandRunner with a fixed argument list and an
 * adjusted environment. Afterwards it parses the report, derives per-test and overall status,
 * hashes the fixtures and the report, and writes the record atomically. Only then does it return
 * the run's error or the failure of the tests. FindPython, WithEnvironment and CollectRunArtifacts
 * are its steps and can also be called on their own.
 */
#include "lab/run.h"

#include <optional>

#include "base/os.h"
#include "base/path.h"
#include "base/text.h"
#include "lab/digests.h"
#include "lab/junit.h"
#include "lab/metadata.h"
#include "lab/modules.h"
#include "lab/paths.h"

namespace fq::lab {

namespace {

/// True when `p` exists (links followed) as a regular file.
bool IsRegularFile(FileSystem& fs, const std::string& p) {
  // Any Stat failure, not only a missing path, counts as "not a regular file".
  auto info = fs.Stat(p);
  return info.ok() && info->IsRegular();
}

}  // namespace

Result<std::string> FindPython(FileSystem& fs, const std::string& root, const std::string& value) {
  // An explicit value never falls back to the other candidates, so "--python /tmp" fails because a
  // folder isn't a regular file.
  if (!IsBlank(value)) {
    FQ_ASSIGN_OR_RETURN(std::string abs, path::Abs(value));
    if (IsRegularFile(fs, abs)) return abs;
    return Error("Python executable not found: " + value);
  }
  // The Windows layout is tried first, so a lab holding both interpreters uses Scripts/python.exe.
  for (const std::string& candidate : {path::Join(root, ".venv", "Scripts", "python.exe"),
                                       path::Join(root, ".venv", "bin", "python")}) {
    if (IsRegularFile(fs, candidate)) return candidate;
  }
  for (const char* name : {"python", "python3"}) {
    auto found = LookPath(name);
    if (found.ok()) return *found;
  }
  return Error("Python was not found; create .venv as described in the lab README");
}

std::vector<std::string> WithEnvironment(const std::vector<std::string>& env,
                                         const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> out;
  for (const std::string& entry : env) {
    // The name is everything before the first '='. An entry without '=' is its own name, so
    // "NOEQUALS" is kept unless an override has that exact key.
    const std::string name = entry.substr(0, entry.find('='));
    // The inherited name is upper-cased before the lookup, so only upper-case keys ever match.
    // With that, "PythonNoUserSite=0" is dropped when PYTHONNOUSERSITE is overridden.
    if (overrides.count(ToUpper(name)) == 0) out.push_back(entry);
  }
  // Overrides come after all kept entries, in the map's key order.
  for (const auto& [name, value] : overrides) out.push_back(name + "=" + value);
  return out;
}

Result<std::vector<FileDigest>> CollectRunArtifacts(FileSystem& fs, const std::string& root) {
  FQ_ASSIGN_OR_RETURN(std::string report, ResolveRelative(root, kJUnitFile));
  auto info = fs.Stat(report);
  if (!info.ok()) {
    // A missing report gives an empty manifest rather than an error. Other Stat errors are
    // returned.
    if (info.error().Is(ErrorKind::kNotExist)) return std::vector<FileDigest>{};
    return info.error();
  }
  // The digest is recorded under the relative report path, not the absolute one.
  FQ_ASSIGN_OR_RETURN(FileDigest d, DigestFile(fs, report, kJUnitFile));
  return std::vector<FileDigest>{std::move(d)};
}

Status Run(const Deadline& deadline, FileSystem& fs, const std::string& lab_dir,
           const std::string& module, const RunOptions& opts, Verification* evidence) {
  // Every refusal from here to the launch returns before the runner is called and before any
  // evidence is written.
  FQ_ASSIGN_OR_RETURN(std::string root, path::Abs(lab_dir));
  FQ_ASSIGN_OR_RETURN(Metadata m, LoadMetadata(fs, root));
  FQ_ASSIGN_OR_RETURN(std::string module_id, NormalizeModule(module));
  if (module_id != m.ModuleID) {
    return Error("lab at " + root + " is module " + m.ModuleID + ", not " + module_id);
  }
  // Control files are checked before the interpreter search, so an edited test is reported even
  // when no Python can be found.
  FQ_TRY(VerifyControlFiles(fs, root, m));
  FQ_ASSIGN_OR_RETURN(std::string python, FindPython(fs, root, opts.python));
  const std::string results = path::Join(root, ".fernquill", "results");
  FQ_TRY(fs.MkdirAll(results, 0700));
  const std::string report = path::Join(results, "junit.xml");
  // The previous report is removed so that only this run's output is parsed. A report that was
  // already absent is fine.
  Status removed = fs.Remove(report);
  if (!removed.ok() && !removed.error().Is(ErrorKind::kNotExist)) return removed.error();

  ProcessCommand cmd;
  cmd.program = python;
  // --confcutdir set to the lab root stops pytest's conftest search from leaving the lab. The
  // evidence records this as "." through kRecordedCommand.
  cmd.args = {"-m", "pytest", "-q", "--confcutdir", root, "--junitxml", report};
  cmd.dir = root;
  // These settings stop pytest from auto-loading plugins, keep Python off the user site-packages
  // and stop .pyc files being written.
  cmd.env = WithEnvironment(os::Environ(), {{"PYTEST_DISABLE_PLUGIN_AUTOLOAD", "1"},
                                            {"PYTHONNOUSERSITE", "1"},
                                            {"PYTHONDONTWRITEBYTECODE", "1"}});
  CommandRunner& runner = opts.runner != nullptr ? *opts.runner : RealRunner();
  ProcessResult ran = runner.Run(deadline, opts.out, opts.err, cmd);
  std::optional<Error> run_error;
  // A failure of the runner itself is kept apart from the exit code; both feed into failed_run.
  if (!ran.status.ok()) run_error = ran.status.error();

  std::vector<TestResult> tests;
  // A missing report is not an error. A parse error is added after any runner error, joined by a
  // newline.
  auto parsed = ParseJUnit(fs, report);
  if (parsed.ok()) {
    tests = std::move(parsed).value();
  } else if (!parsed.error().Is(ErrorKind::kNotExist)) {
    // Both problems stay visible, the run's first, one per line.
    run_error = run_error ? Error::WithCause(run_error->message() + "\n" + parsed.error().message(),
                                             parsed.error())
                          : parsed.error();
  }
  // A non-zero exit or any recorded error fails the run, even when every parsed test passed.
  const bool failed_run = ran.exit_code != 0 || run_error.has_value();
  // With no parsed tests, one entry stands for the whole suite, and its status follows failed_run.
  if (tests.empty()) {
    tests.push_back({"pytest", "official pytest suite", failed_run ? "failed" : "passed", ""});
  }
  bool passed = !failed_run;
  // Every test must be "passed", so any other status, such as the one a skipped case gets, fails a
  // run that exited with 0.
  for (const TestResult& t : tests) passed = passed && t.Status == "passed";

  // The fixtures are hashed and the report digested after the run, so the manifest describes this
  // run's report.
  FQ_ASSIGN_OR_RETURN(std::string fixtures, FixtureHash(fs, root));
  FQ_ASSIGN_OR_RETURN(std::vector<FileDigest> artifacts, CollectRunArtifacts(fs, root));
  Clock& clock = opts.clock != nullptr ? *opts.clock : RealClock();

  Verification v;
  v.SchemaVersion = 2;
  v.ModuleID = m.ModuleID;
  v.LabVersion = m.LabVersion;
  v.ArchiveSHA256 = m.ArchiveSHA256;
  v.SkillID = m.SkillID;
  v.Status = passed ? "passed" : "failed";
  v.GeneratedAt = clock.Now().UTC().Format();
  v.Command = kRecordedCommand;
  v.ExitCode = ran.exit_code;
  v.TestSuiteHash = m.TestSuiteHash;
  v.FixtureHash = std::move(fixtures);
  v.ArtifactManifest = std::move(artifacts);
  v.Tests = std::move(tests);
  v.UploadsRequired = false;
  // The evidence is written before the outcome is returned, so failing runs leave it too. If the
  // write fails, that error is returned and `evidence` is not filled.
  FQ_TRY(WriteJSONAtomic(fs, path::Join(root, kEvidenceFile), EncodeVerification(v)));
  if (evidence != nullptr) *evidence = v;

  // A runner or parse error is reported ahead of the plain test-failure message.
  if (run_error) return Error::Wrap("run official lab tests", std::move(*run_error));
  if (!passed) {
    return Error("official lab tests failed with exit code " + std::to_string(ran.exit_code));
  }
  return Ok();
}

}  // namespace fq::lab

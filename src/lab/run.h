#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/time.h"
#include "lab/records.h"

namespace fq::lab {

/// The command as the evidence records it: independent of the interpreter and the location.
inline const std::vector<std::string> kRecordedCommand = {
    "python", "-m", "pytest", "-q", "--confcutdir", ".", "--junitxml", kJUnitFile};

/// What `Run` needs besides the lab: the --python value, where the test process's output
/// goes (nullptr: discarded), and replaceable clock and runner (nullptr: the real ones).
struct RunOptions {
  std::string python;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  Clock* clock = nullptr;
  CommandRunner* runner = nullptr;
};

/// `Run`: runs a lab's official pytest command and writes its evidence. Refuses to start
/// unless the metadata is valid, the module matches and the control files are unchanged.
/// Every run that reaches the test process writes evidence/verification.json (passing or
/// failing) before its outcome is reported; `evidence` receives that record. Fails with
/// "official lab tests failed with exit code %d" or "run official lab tests: %w".
Status Run(const Deadline& deadline, FileSystem& fs, const std::string& lab_dir,
           const std::string& module, const RunOptions& opts, Verification* evidence);

/// `findPython`: --python (made absolute, must be a regular file), else the lab's
/// .venv/Scripts/python.exe or .venv/bin/python, else python or python3 on the search path.
Result<std::string> FindPython(FileSystem& fs, const std::string& root, const std::string& value);

/// `withEnvironment`: the environment without entries whose upper-cased name is a key of
/// `overrides`, followed by the overrides.
std::vector<std::string> WithEnvironment(const std::vector<std::string>& env,
                                         const std::map<std::string, std::string>& overrides);

/// `collectRunArtifacts`: the digest of the run's JUnit report when it exists.
Result<std::vector<FileDigest>> CollectRunArtifacts(FileSystem& fs, const std::string& root);

}  // namespace fq::lab

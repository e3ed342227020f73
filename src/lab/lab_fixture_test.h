#pragma once

// A lab initialized from an in-memory archive, and a stand-in for the test process, shared by
// the run, verify and portfolio tests.

#include <functional>
#include <string>

#include "base/path.h"
#include "base/process.h"
#include "base/testing.h"
#include "lab/archive.h"
#include "lab/test_zip.h"

namespace fq::lab::testing {

inline constexpr const char* kPassingReport =
    "<testsuites><testsuite>"
    "<testcase classname=\"tests.test_app\" name=\"test_add\"/>"
    "<testcase classname=\"tests.test_app\" name=\"test_sub\"/>"
    "<testcase classname=\"tests.test_app\" name=\"test_mul\"/>"
    "</testsuite></testsuites>\n";

/// Initializes a sample lab of `module` at `dest`.
inline Metadata InitLab(const std::string& dest, const std::string& module = "diagnostic",
                        const std::string& skill = "") {
  auto m = Initialize(RealFS(), BuildZip(ValidLabEntries()), module,
                      "http://127.0.0.1:9/fernquill/labs/" + module + ".zip", skill, dest,
                      Time::FromUnix(1714557600, 0));
  return std::move(m).value();
}

/// Stands in for pytest: records the command, writes `report` (unless empty) where the
/// command asks for the JUnit file, and ends with `exit_code`.
class FakeRunner : public CommandRunner {
 public:
  std::string report = kPassingReport;
  int exit_code = 0;
  Status status;
  int calls = 0;
  ProcessCommand last;

  ProcessResult Run(const Deadline&, std::ostream* out, std::ostream*,
                    const ProcessCommand& cmd) override {
    ++calls;
    last = cmd;
    if (out != nullptr) *out << "fake pytest output\n";
    if (!report.empty()) WriteTestFile(cmd.args.back(), report);
    return {exit_code, status};
  }
};

class FixedClock : public Clock {
 public:
  Time Now() override { return Time::FromUnix(1714600000, 250000000); }
};

}  // namespace fq::lab::testing

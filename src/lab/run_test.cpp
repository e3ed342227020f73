// lab run with a stand-in for the test process, and with a real one for the deadline.
#include "lab/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "base/os.h"
#include "base/text.h"
#include "lab/lab_fixture_test.h"
#include "lab/metadata.h"

namespace fq::lab {
namespace {

using testing::FakeRunner;
using testing::FixedClock;
using testing::InitLab;

// Each test gets a fresh lab with an empty .venv/bin/python, so FindPython succeeds without PATH.
// The runner is fake, the clock is fixed and the process output is captured.
struct RunTest : ::testing::Test {
  TempDir dir;
  std::string lab = dir.path() + "/lab";
  FakeRunner runner;
  FixedClock clock;
  std::ostringstream out;
  RunOptions opts;

  void SetUp() override {
    InitLab(lab);
    WriteTestFile(lab + "/.venv/bin/python", "");
    opts.out = &out;
    opts.clock = &clock;
    opts.runner = &runner;
  }
  // Reads back the file Run wrote on disk, so its contents can be compared with the record
  // returned through `evidence`.
  Verification Evidence() {
    return *DecodeVerification(
        *ParseFirstJson(*ReadFile(RealFS(), lab + "/evidence/verification.json")));
  }
};

TEST_F(RunTest, PassingRunWritesEvidenceWithTheFixedCommand) {
  // A lower-case variable in the real environment checks that WithEnvironment drops inherited
  // names case-insensitively. It is unset right after the run.
  setenv("pythonnousersite", "0", 1);
  Verification v;
  // "1" is an accepted spelling of the lab's module, "diagnostic".
  Status st = lab::Run(Deadline::None(), RealFS(), lab, "1", opts, &v);
  unsetenv("pythonnousersite");
  ASSERT_TRUE(st.ok()) << st.error().message();
  EXPECT_EQ(runner.last.program, lab + "/.venv/bin/python");
  EXPECT_EQ(runner.last.args,
            (std::vector<std::string>{"-m", "pytest", "-q", "--confcutdir", lab, "--junitxml",
                                      lab + "/.fernquill/results/junit.xml"}));
  EXPECT_EQ(runner.last.dir, lab);
  // Each of the three overrides must appear exactly once.
  int overrides = 0;
  for (const std::string& e : runner.last.env) {
    EXPECT_FALSE(StartsWith(e, "pythonnousersite=")) << e;
    if (e == "PYTHONNOUSERSITE=1" || e == "PYTEST_DISABLE_PLUGIN_AUTOLOAD=1" ||
        e == "PYTHONDONTWRITEBYTECODE=1") {
      ++overrides;
    }
  }
  EXPECT_EQ(overrides, 3);
  // The fake runner's output reaches the stream given as opts.out.
  EXPECT_EQ(out.str(), "fake pytest output\n");

  EXPECT_EQ(v.Status, "passed");
  // The fixed clock's instant, formatted in UTC.
  EXPECT_EQ(v.GeneratedAt, "2024-05-01T21:46:40.25Z");
  EXPECT_EQ(v.Command, kRecordedCommand);
  ASSERT_EQ(v.Tests.size(), 3u);
  EXPECT_EQ(v.Tests[0].ID, "tests.test_app::test_add");
  ASSERT_EQ(v.ArtifactManifest.size(), 1u);
  EXPECT_EQ(v.ArtifactManifest[0].Path, ".fernquill/results/junit.xml");
  // The record on disk and the one returned through `evidence` encode identically.
  EXPECT_EQ(EncodeVerification(Evidence()), EncodeVerification(v));
  struct stat st_results;
  ASSERT_EQ(stat((lab + "/.fernquill/results").c_str(), &st_results), 0);
  // The results folder is created with mode 0700.
  EXPECT_EQ(st_results.st_mode & 0777, 0700u);
}

TEST_F(RunTest, OutcomesAndTheirEvidence) {
  // Each case sets the report the fake runner writes (empty: none), its exit code and its status.
  // It also gives the message Run must return and the per-test statuses the evidence must hold.
  struct Case {
    std::string what;
    std::string report;
    int exit_code;
    Status status;
    std::string message;  ///< empty: success
    std::vector<std::string> statuses;
  };
  const std::string skipped =
      "<testsuite><testcase name=\"a\"/><testcase name=\"b\"><skipped/></testcase></testsuite>";
  // The skipped case fails despite exit 0. A malformed report wraps the parse error. A runner
  // error and a parse error appear together, runner first. With no report, exit 0 passes and exit
  // 2 fails, each with one synthetic entry.
  const std::vector<Case> cases = {
      {"failing test",
       "<testcase name=\"a\"><failure>no</failure></testcase>",
       1,
       Ok(),
       "official lab tests failed with exit code 1",
       {"failed"}},
      {"skipped with exit 0",
       skipped,
       0,
       Ok(),
       "official lab tests failed with exit code 0",
       {"passed", "failed"}},
      {"no report, exit 0", "", 0, Ok(), "", {"passed"}},
      {"no report, exit 2", "", 2, Ok(), "official lab tests failed with exit code 2", {"failed"}},
      {"malformed report, exit 0",
       "<testsuite><testcase name=\"a\"/>",
       0,
       Ok(),
       "run official lab tests: parse pytest JUnit output: XML syntax error on line 1: "
       "no element found",
       {"failed"}},
      {"runner error and truncated report",
       "<testcase name=\"a\"><failure>x",
       -1,
       Status(Error("fork/exec python: permission denied")),
       "run official lab tests: fork/exec python: permission denied\nXML syntax error on line 1: "
       "no element found",
       {"failed"}},
  };
  for (const Case& c : cases) {
    runner.report = c.report;
    runner.exit_code = c.exit_code;
    runner.status = c.status;
    // A report from an earlier run never counts.
    WriteTestFile(lab + "/.fernquill/results/junit.xml", testing::kPassingReport);
    Verification v;
    Status st = lab::Run(Deadline::None(), RealFS(), lab, "diagnostic", opts, &v);
    if (c.message.empty()) {
      EXPECT_TRUE(st.ok()) << c.what << ": " << st.error().message();
    } else {
      ASSERT_FALSE(st.ok()) << c.what;
      EXPECT_EQ(st.error().message(), c.message) << c.what;
    }
    Verification written = Evidence();
    std::vector<std::string> statuses;
    for (const auto& t : written.Tests) statuses.push_back(t.Status);
    EXPECT_EQ(statuses, c.statuses) << c.what;
    // The overall status on disk follows exactly whether Run returned success.
    EXPECT_EQ(written.Status, c.message.empty() ? "passed" : "failed") << c.what;
    EXPECT_EQ(written.ExitCode, c.exit_code) << c.what;
    // The manifest holds the report whenever one was written, even a malformed one.
    EXPECT_EQ(written.ArtifactManifest.size(), c.report.empty() ? 0u : 1u) << c.what;
    if (c.report.empty()) {
      EXPECT_EQ(written.Tests[0].ID, "pytest");
      EXPECT_EQ(written.Tests[0].Name, "official pytest suite");
    }
  }
}

// The setup lambdas capture the fixture by reference, so they see `lab` after it is reassigned to
// each fresh lab below.
TEST_F(RunTest, RefusalsBeforeAnythingRuns) {
  struct Case {
    std::string what;
    std::function<void()> setup;
    std::string module;
    std::string python;
    std::string message;
  };
  // LAB in a message stands for the lab's path; each case gets a fresh lab.
  const std::vector<Case> cases = {
      {"other module", [] {}, "2", "", "lab at LAB is module diagnostic, not model-task-judgment"},
      {"edited test", [&] { WriteTestFile(lab + "/tests/test_app.py", "def test(): pass\n"); }, "1",
       "", "official test controls changed; reinitialize the lab before running it"},
      {"new conftest", [&] { WriteTestFile(lab + "/solution/conftest.py", ""); }, "1", "",
       "official test controls changed; reinitialize the lab before running it"},
      {"linked interpreter",
       [&] {
         // The interpreter path becomes a link to a real interpreter, and the run must still
         // refuse it.
         unlink((lab + "/.venv/bin/python").c_str());
         symlink("/usr/bin/python3", (lab + "/.venv/bin/python").c_str());
       },
       "1", "", "symbolic link blocked: LAB/.venv/bin/python"},
      {"missing --python", [] {}, "1", "/nonexistent/python",
       "Python executable not found: /nonexistent/python"},
      {"--python is a folder", [] {}, "1", "/tmp", "Python executable not found: /tmp"},
  };
  for (const Case& c : cases) {
    TempDir fresh;
    lab = fresh.path() + "/lab";
    InitLab(lab);
    WriteTestFile(lab + "/.venv/bin/python", "");
    c.setup();
    opts.python = c.python;
    // Passing nullptr for `evidence` is accepted.
    Status st = lab::Run(Deadline::None(), RealFS(), lab, c.module, opts, nullptr);
    ASSERT_FALSE(st.ok()) << c.what;
    std::string want = c.message;
    if (size_t at = want.find("LAB"); at != std::string::npos) want.replace(at, 3, lab);
    EXPECT_EQ(st.error().message(), want) << c.what;
    // The runner is shared across cases, so a count of 0 shows that no case reached the launch.
    EXPECT_EQ(runner.calls, 0) << c.what;
    EXPECT_FALSE(*PathExists(RealFS(), lab + "/evidence/verification.json")) << c.what;
  }
}

// The candidates are added from lowest priority up. First nothing is found; then PATH's python3.
// Next .venv/bin beats PATH, and Scripts beats bin. Finally an explicit value beats all of them.
TEST(FindPythonTest, SearchOrder) {
  TempDir dir;
  const std::string root = dir.path();
  const std::string old_path = os::Getenv("PATH").value_or("");
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(FindPython(RealFS(), root, "").error().message(),
            "Python was not found; create .venv as described in the lab README");
  WriteTestFile(root + "/bin/python3", "");
  chmod((root + "/bin/python3").c_str(), 0755);
  setenv("PATH", (root + "/bin").c_str(), 1);
  EXPECT_EQ(*FindPython(RealFS(), root, ""), root + "/bin/python3");
  WriteTestFile(root + "/.venv/bin/python", "");
  EXPECT_EQ(*FindPython(RealFS(), root, ""), root + "/.venv/bin/python");
  WriteTestFile(root + "/.venv/Scripts/python.exe", "");
  EXPECT_EQ(*FindPython(RealFS(), root, ""), root + "/.venv/Scripts/python.exe");
  EXPECT_EQ(*FindPython(RealFS(), root, root + "/bin/python3"), root + "/bin/python3");
  setenv("PATH", old_path.c_str(), 1);
}

TEST(WithEnvironmentTest, OverridesReplaceInheritedNamesInAnyCase) {
  // The name of "A=b=c" is "A". "NOEQUALS" is kept, and the override comes last.
  auto env = WithEnvironment({"PATH=/bin", "PythonNoUserSite=0", "A=b=c", "NOEQUALS"},
                             {{"PYTHONNOUSERSITE", "1"}});
  EXPECT_EQ(env,
            (std::vector<std::string>{"PATH=/bin", "A=b=c", "NOEQUALS", "PYTHONNOUSERSITE=1"}));
}

// With no runner set, RealRunner starts a real process.
TEST(RunDeadlineTest, AProcessOutlivingTheDeadlineIsKilledAndTheRunFails) {
  TempDir dir;
  const std::string lab = dir.path() + "/lab";
  InitLab(lab);
  // A stand-in interpreter that never finishes.
  const std::string python = dir.path() + "/python";
  // The script writes its pid and then execs sleep, so that pid is the sleeping process the
  // deadline must end.
  WriteTestFile(python, "#!/bin/sh\necho $$ > " + dir.path() + "/pid\nexec sleep 60\n");
  chmod(python.c_str(), 0755);
  RunOptions opts;
  opts.python = python;
  const auto start = std::chrono::steady_clock::now();
  Status st = lab::Run(Deadline::After(std::chrono::milliseconds(400)), RealFS(), lab, "diagnostic",
                       opts, nullptr);
  // Run must return long before the 60-second sleep would end.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  ASSERT_FALSE(st.ok());
  // The killed process shows up as exit code -1 and no runner error, so Run returns the
  // test-failure message.
  EXPECT_EQ(st.error().message(), "official lab tests failed with exit code -1");
  const pid_t pid = std::stoi(*ReadFile(RealFS(), dir.path() + "/pid"));
  // kill with signal 0 fails once the process no longer exists.
  EXPECT_EQ(kill(pid, 0), -1);
  auto evidence = ReadFile(RealFS(), lab + "/evidence/verification.json");
  ASSERT_TRUE(evidence.ok());
  // Evidence is still written for the killed run, with its exit code.
  EXPECT_NE(evidence->find("\"exitCode\": -1"), std::string::npos);
}

}  // namespace
}  // namespace fq::lab

// Verification of evidence from files alone, and every way the evidence can be tampered with.
#include "lab/verify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lab/lab_fixture_test.h"
#include "lab/run.h"

namespace fq::lab {
namespace {

using testing::FakeRunner;
using testing::InitLab;

/// Initializes a lab and gives it the evidence of a passing run.
void PassingLab(const std::string& lab, const std::string& skill = "") {
  // The skill defaults to empty, so the lab built at the end of the test has no Skill context.
  InitLab(lab, "diagnostic", skill);
  FakeRunner runner;
  RunOptions opts;
  opts.runner = &runner;
  opts.python = "/bin/sh";
  // ASSERT_TRUE returns only from this helper, so a failed run lets the caller go on, and Verify
  // then reports the missing evidence.
  ASSERT_TRUE(lab::Run(Deadline::None(), RealFS(), lab, "diagnostic", opts, nullptr).ok());
}

/// Rewrites one part of the evidence JSON.
void EditEvidence(const std::string& lab, const std::function<void(Json&)>& edit) {
  // The file is rewritten with 2-space indentation. Formatting is irrelevant because Verify parses
  // it, and no digest is updated, so only the checks against metadata or recomputed hashes can
  // catch an edit.
  const std::string p = lab + "/evidence/verification.json";
  Json j = Json::parse(*ReadFile(RealFS(), p));
  edit(j);
  WriteTestFile(p, j.dump(2));
}

// The module "01" resolves to the diagnostic lab. The passing run records three tests and keeps
// the skill given at initialization.
TEST(VerifyTest, UntouchedEvidenceVerifies) {
  TempDir dir;
  PassingLab(dir.path() + "/lab", "skill-a");
  auto v = Verify(RealFS(), dir.path() + "/lab", "01");
  ASSERT_TRUE(v.ok()) << v.error().message();
  EXPECT_EQ(v->Tests.size(), 3u);
  EXPECT_EQ(v->SkillID, "skill-a");
}

// Each case builds a fresh passing lab in its own TempDir, so one case's tampering never reaches
// the next.
TEST(VerifyTest, TamperingIsDetected) {
  struct Case {
    std::string what;
    std::function<void(const std::string&)> tamper;
    std::string message;  ///< LAB stands for the lab's path
  };
  const std::string junit = "/.fernquill/results/junit.xml";
  // Turns a JSON edit into a tamper function that takes the lab path.
  auto evidence = [](std::function<void(Json&)> edit) {
    return [edit](const std::string& lab) { EditEvidence(lab, edit); };
  };
  const std::vector<Case> cases = {
      {"edited control", [](auto& lab) { WriteTestFile(lab + "/tests/test_app.py", "x = 1\n"); },
       "official test controls changed; reinitialize the lab before running it"},
      {"no evidence", [](auto& lab) { unlink((lab + "/evidence/verification.json").c_str()); },
       "read verification.json: open LAB/evidence/verification.json: no such file or directory"},
      {"unknown key", evidence([](Json& j) { j["uploaded"] = true; }),
       "invalid verification.json: json: unknown field \"uploaded\""},
      {"schema 1", evidence([](Json& j) { j["schemaVersion"] = 1; }),
       "unsupported verification schema 1"},
      {"other version", evidence([](Json& j) { j["labVersion"] = "sha256:00"; }),
       "verification does not match this official lab version"},
      {"other skill", evidence([](Json& j) { j["skillId"] = "skill-b"; }),
       "verification Skill context does not match initialized lab"},
      {"capital P", evidence([](Json& j) { j["status"] = "Passed"; }),
       "local self-check has not passed"},
      {"nonzero exit", evidence([](Json& j) { j["exitCode"] = 1; }),
       "local self-check has not passed"},
      {"interpreter path", evidence([](Json& j) { j["command"][0] = "/usr/bin/python3"; }),
       "verification command is not the official lab command"},
      {"suite hash", evidence([](Json& j) { j["testSuiteHash"] = std::string(64, '0'); }),
       "verification test suite hash does not match official controls"},
      {"fixture added",
       [](auto& lab) { WriteTestFile(lab + "/scenario-packs/pack-2/more.json", "{}"); },
       "scenario fixtures changed after the test run"},
      {"no tests", evidence([](Json& j) { j["tests"] = nullptr; }),
       "verification contains no test results"},
      {"blank name", evidence([](Json& j) { j["tests"][1]["name"] = " \t"; }),
       "verification contains an invalid or non-passing test result"},
      {"failed test", evidence([](Json& j) { j["tests"][2]["status"] = "failed"; }),
       "verification contains an invalid or non-passing test result"},
      {"bad time", evidence([](Json& j) { j["generatedAt"] = "2024-05-01 10:00:00"; }),
       "invalid verification timestamp"},
      {"artifact byte",
       [&](auto& lab) {
         // One character is replaced with one, so the length stays the same and the change can
         // only show in the digest.
         WriteTestFile(lab + junit, std::string(testing::kPassingReport).replace(1, 1, "T"));
       },
       "artifact changed after the test run: .fernquill/results/junit.xml"},
      {"artifact removed", [&](auto& lab) { unlink((lab + junit).c_str()); },
       "verify artifact .fernquill/results/junit.xml: lstat LAB/.fernquill/results/junit.xml: no "
       "such file or directory"},
      // The control check walks the whole lab first, so a link anywhere is met there.
      {"artifact is a link",
       [&](auto& lab) {
         // The moved report keeps its recorded bytes, so only the link itself can fail the check.
         rename((lab + junit).c_str(), (lab + "/../copy.xml").c_str());
         symlink((lab + "/../copy.xml").c_str(), (lab + junit).c_str());
       },
       "symbolic link blocked: LAB/.fernquill/results/junit.xml"},
      {"artifact is a folder",
       [&](auto& lab) {
         // A directory with the artifact's name passes the control walk and fails only when its
         // digest is taken.
         unlink((lab + junit).c_str());
         mkdir((lab + junit).c_str(), 0755);
       },
       "verify artifact .fernquill/results/junit.xml: evidence path is not a regular file: "
       "LAB/.fernquill/results/junit.xml"},
      {"artifact outside",
       evidence([](Json& j) { j["artifactManifest"][0]["path"] = "../outside.xml"; }),
       "unsafe archive path \"../outside.xml\""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string lab = dir.path() + "/lab";
    PassingLab(lab, "skill-a");
    c.tamper(lab);
    auto v = Verify(RealFS(), lab, "diagnostic");
    ASSERT_FALSE(v.ok()) << c.what;
    std::string want = c.message;
    // Replaces each "LAB" in the expected message with this case's lab path.
    for (size_t at; (at = want.find("LAB")) != std::string::npos;) want.replace(at, 3, lab);
    EXPECT_EQ(v.error().message(), want) << c.what;
  }

  // Built without a skill. The module "2" normalizes to model-task-judgment, so the module
  // mismatch fails before any control or evidence check.
  TempDir dir;
  PassingLab(dir.path() + "/lab");
  EXPECT_EQ(Verify(RealFS(), dir.path() + "/lab", "2").error().message(),
            "lab at " + dir.path() + "/lab is module diagnostic, not model-task-judgment");
}

}  // namespace
}  // namespace fq::lab

// Portfolio export from labs with real evidence files.
#include "lab/portfolio.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "lab/lab_fixture_test.h"
#include "lab/run.h"

namespace fq::lab {
namespace {

using testing::FakeRunner;
using testing::InitLab;

// Creates a lab and runs it once with a fake runner. With pass false, the fake JUnit report holds
// a failing test case, so the lab's self-check does not pass. The run's own result is ignored;
// only the evidence it leaves behind matters to the export.
model::LabRecord PassingLab(const std::string& lab, const std::string& module,
                            const std::string& skill = "", bool pass = true) {
  InitLab(lab, module, skill);
  FakeRunner runner;
  if (!pass) runner.report = "<testcase name=\"a\"><failure/></testcase>";
  RunOptions opts;
  opts.runner = &runner;
  opts.python = "/bin/sh";
  (void)lab::Run(Deadline::None(), RealFS(), lab, module, opts, nullptr);
  model::LabRecord row;
  row.ModuleID = module;
  row.RootPath = lab;
  return row;
}

// Lists the temporary export folders left in dir; an unreadable or missing dir yields an empty
// list.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  auto entries = RealFS().ReadDir(dir);
  if (!entries.ok()) return out;
  for (const auto& e : *entries) {
    if (StartsWith(e.name, ".fernquill-portfolio-")) out.push_back(e.name);
  }
  return out;
}

TEST(ExportPortfolioTest, VerifiedLabsOnlyNumberedPerModule) {
  TempDir dir;
  const std::string d = dir.path();
  // This sets up three diagnostic labs, one of them failing, plus one other module. The failing
  // lab is skipped, and the two passing diagnostic labs get the folders diagnostic and
  // diagnostic-2 in row order.
  std::vector<model::LabRecord> rows = {
      PassingLab(d + "/a", "diagnostic", "skill-a"),
      PassingLab(d + "/b", "diagnostic", "", false),
      PassingLab(d + "/c", "diagnostic"),
      PassingLab(d + "/e", "engineering-foundations"),
  };
  const Time now = Time::FromUnix(1714600000, 0);
  ExportResult r = ExportPortfolio(RealFS(), rows, d + "/out/portfolio", now);
  ASSERT_TRUE(r.status.ok()) << r.status.error().message();
  EXPECT_EQ(r.dest, d + "/out/portfolio");
  EXPECT_EQ(r.count, 3);
  // The skip message is the module ID followed by the verification error.
  EXPECT_EQ(r.skipped, (std::vector<std::string>{"diagnostic: local self-check has not passed"}));
  const std::string out = r.dest;
  for (const char* folder : {"diagnostic", "diagnostic-2", "engineering-foundations"}) {
    SCOPED_TRACE(folder);
    const std::string entry = out + "/evidence/" + folder;
    EXPECT_TRUE(*PathExists(RealFS(), entry + "/verification.json"));
    // The JUnit report is the manifest artifact, copied under artifacts/ with its lab-relative
    // path kept.
    EXPECT_TRUE(*PathExists(RealFS(), entry + "/artifacts/.fernquill/results/junit.xml"));
  }
  // The verification file is copied byte for byte from the first lab.
  EXPECT_EQ(*ReadFile(RealFS(), out + "/evidence/diagnostic/verification.json"),
            *ReadFile(RealFS(), d + "/a/evidence/verification.json"));

  Json index = Json::parse(*ReadFile(RealFS(), out + "/portfolio.json"));
  EXPECT_EQ(index["schemaVersion"], 1);
  EXPECT_EQ(index["generatedAt"], "2024-05-01T21:46:40Z");
  ASSERT_EQ(index["entries"].size(), 3u);
  EXPECT_EQ(index["entries"][0]["skillId"], "skill-a");
  // The second entry has no skill, so its key is absent rather than an empty string.
  EXPECT_FALSE(index["entries"][1].contains("skillId"));
  EXPECT_EQ(index["entries"][1]["verificationRef"], "evidence/diagnostic-2/verification.json");
  // engineering-foundations is third in the module table, which gives 3 here and "03" in the
  // README; the fake run yields three tests and one artifact.
  EXPECT_EQ(index["entries"][2]["moduleNumber"], 3);
  EXPECT_EQ(index["entries"][2]["testCount"], 3);
  EXPECT_EQ(index["entries"][2]["artifactCount"], 1);

  const std::string at = index["entries"][2]["verifiedAt"];
  const std::string readme = *ReadFile(RealFS(), out + "/README.md");
  EXPECT_NE(readme.find("| 03 \xc2\xb7 engineering-foundations | " + at + " | 3 | 1 |\n"),
            std::string::npos)
      << readme;
  // A successful export leaves no temporary folder beside the destination.
  EXPECT_TRUE(Leftovers(d + "/out").empty());
}

TEST(ExportPortfolioTest, FailuresLeaveNoFolder) {
  TempDir dir;
  const std::string d = dir.path();
  // Nothing verifies: the skip messages come back with the error.
  model::LabRecord missing{"diagnostic", d + "/gone", "", "", Time(), std::nullopt};
  ExportResult r = ExportPortfolio(RealFS(), {missing}, d + "/out", Time());
  EXPECT_EQ(r.status.error().message(), "no locally valid FernQuill lab evidence was found");
  ASSERT_EQ(r.skipped.size(), 1u);
  EXPECT_TRUE(StartsWith(r.skipped[0], "diagnostic: read official lab metadata: "));
  // Neither the destination nor a temporary folder exists after the failure.
  EXPECT_FALSE(*PathExists(RealFS(), d + "/out"));
  EXPECT_TRUE(Leftovers(d).empty());

  // An artifact listed twice ends the export.
  auto row = PassingLab(d + "/lab", "diagnostic");
  const std::string evidence = d + "/lab/evidence/verification.json";
  Json j = Json::parse(*ReadFile(RealFS(), evidence));
  // Duplicating the first manifest entry makes its second copy hit an existing target, which fails
  // the whole export rather than skipping the lab.
  j["artifactManifest"].push_back(j["artifactManifest"][0]);
  WriteTestFile(evidence, j.dump(2));
  r = ExportPortfolio(RealFS(), {row}, d + "/out", Time());
  // The error names the target inside the temporary folder, which is then removed.
  EXPECT_TRUE(StartsWith(r.status.error().message(),
                         "duplicate portfolio evidence path: " + d + "/.fernquill-portfolio-"));
  EXPECT_TRUE(EndsWith(r.status.error().message(),
                       "/evidence/diagnostic/artifacts/.fernquill/results/junit.xml"));
  EXPECT_FALSE(*PathExists(RealFS(), d + "/out"));
  EXPECT_TRUE(Leftovers(d).empty());

  // A destination with content is refused before anything is written.
  WriteTestFile(d + "/full/x", "");
  // A non-empty destination stops the export at PrepareDestination.
  r = ExportPortfolio(RealFS(), {row}, d + "/full", Time());
  EXPECT_EQ(r.status.error().message(), "lab destination is not empty: " + d + "/full");
}

TEST(CopyVerifiedFileTest, RechecksTheFile) {
  TempDir dir;
  const std::string src = dir.path() + "/src.txt";
  WriteTestFile(src, "data");
  // This hash is passed in upper case below to show that the comparison ignores letter case.
  const std::string sha = "3a6eb0790f39ac87c94f3856b2dd2c5d110e6811602261a9a923d3bb23adc8b7";
  // A hash that does not match the file fails before any target directory is created.
  EXPECT_EQ(
      CopyVerifiedFile(RealFS(), src, dir.path() + "/a/b/out.txt", "name.txt", std::string(64, '0'))
          .error()
          .message(),
      "evidence hash changed while exporting: name.txt");
  ASSERT_TRUE(
      CopyVerifiedFile(RealFS(), src, dir.path() + "/a/b/out.txt", "name.txt", ToUpper(sha)).ok());
  EXPECT_EQ(*ReadFile(RealFS(), dir.path() + "/a/b/out.txt"), "data");
  // The empty hash skips the hash check, but the target from the previous copy now exists, so this
  // copy is refused.
  EXPECT_EQ(CopyVerifiedFile(RealFS(), src, dir.path() + "/a/b/out.txt", "name.txt", "")
                .error()
                .message(),
            "duplicate portfolio evidence path: " + dir.path() + "/a/b/out.txt");
}

TEST(PortfolioReadmeTest, ExactText) {
  PortfolioEntry e;
  e.ModuleID = "engineering-foundations";
  e.ModuleNumber = 3;
  e.VerifiedAt = "2024-05-01T10:00:00Z";
  e.TestCount = 15;
  e.ArtifactCount = 1;
  // Pins the exact text, including the two-digit padded module number and the middle-dot
  // separator.
  EXPECT_EQ(BuildPortfolioReadme({e}),
            "# FernQuill Ostrel local evidence portfolio\n\n"
            "This export contains locally verified evidence from first-party FernQuill labs. It "
            "is not a server-issued credential and does not include third-party Skill "
            "execution.\n\n"
            "| Module | Local self-check | Tests | Artifacts |\n"
            "| --- | --- | ---: | ---: |\n"
            "| 03 \xc2\xb7 engineering-foundations | 2024-05-01T10:00:00Z | 15 | 1 |\n"
            "\nUse `portfolio.json` as the machine-readable index. Verification files remain "
            "local evidence and are never uploaded by the CLI.\n");
}

}  // namespace
}  // namespace fq::lab

/*
 * Tests that PackSkill makes packages the client's verifier accepts, and that it refuses exactly
 * what that verifier refuses, with the same messages. One test packs a real temporary folder and
 * installs it onto disk through ClientVerdict. One probes the file-count and size boundaries, and
 * a table runs each refusal case through a fresh folder. The last feeds hand-built ZIPs and
 * manifests straight to the verifier to show that PackSkill's early refusals use its words.
 */
#include "catalogd/skill_pack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "base/sha256.h"
#include "base/testing.h"
#include "install/package.h"
#include "install/package_identity.h"
#include "install/zip_testing.h"

namespace fq::catalogd {
namespace {

// Fields are in PackInfo declaration order: id, version, source URL, commit, license and creation
// time.
PackInfo Info() {
  return {"demo", "1.0.0", "https://example.invalid/demo", "abc123", "MIT", "2025-06-02T06:00:00Z"};
}

// Turns any outcome into "ok" or its error text, so a failed comparison shows the actual message.
std::string Message(const Status& st) {
  return st.ok() ? "ok" : st.error().message();
}

template <typename T>
std::string Message(const Result<T>& r) {
  return r.ok() ? "ok" : r.error().message();
}

// The client's own verdict on a package and its manifest.
Status ClientVerdict(const std::string& package, const model::Manifest& m,
                     const std::string& dest) {
  // Extracts onto the real disk, so a passing verdict also leaves the files at dest for reading
  // back.
  auto opened = install::OpenPackage(package);
  if (!opened.ok()) return opened.error();
  return install::ExtractVerified(RealFS(), **opened, dest, m);
}

TEST(SkillPackTest, PackedFolderIsAcceptedByTheClientVerifier) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/skill";
  const std::map<std::string, std::string> files = {
      {"SKILL.md", "# Demo\n\nUse it.\n"},          {"LICENSE", "MIT\n"},
      {"scripts/run.py", "print('héllo')\n"},       {"scripts/a-b.sh", "echo hi\n"},
      {"templates/conftest.py", "import pytest\n"},
  };
  for (const auto& [rel, data] : files) WriteTestFile(dir + "/" + rel, data);
  // Directories are skipped by the walk, so this folder must not appear among the five manifest
  // paths.
  std::filesystem::create_directories(dir + "/empty");

  auto packed = PackSkill(RealFS(), dir, Info());
  ASSERT_EQ(Message(packed), "ok");
  const model::Manifest& m = packed->manifest;
  EXPECT_EQ(m.SchemaVersion, 1);
  EXPECT_EQ(m.SkillID, "demo");
  EXPECT_EQ(m.Version, "1.0.0");
  EXPECT_EQ(m.SourceCommit, "abc123");
  EXPECT_EQ(m.CreatedAt, "2025-06-02T06:00:00Z");
  // Byte order of whole paths: "scripts/a-b.sh" before "scripts/run.py", "LICENSE" first.
  std::vector<std::string> paths;
  for (const auto& f : m.Files) paths.push_back(f.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"LICENSE", "SKILL.md", "scripts/a-b.sh",
                                             "scripts/run.py", "templates/conftest.py"}));
  // LICENSE has no extension yet is typed text/plain, while Makefile is refused in the refusal
  // table below.
  EXPECT_EQ(m.Files[0].MediaType, "text/plain");
  EXPECT_EQ(m.Files[2].MediaType, "application/x-sh");
  EXPECT_EQ(m.Files[3].SHA256, Sha256Hex(files.at("scripts/run.py")));
  int64_t total = 0;
  for (const auto& [rel, data] : files) total += static_cast<int64_t>(data.size());
  EXPECT_EQ(m.TotalBytes, total);
  EXPECT_EQ(m.PackageSHA256, install::PackageIdentity(m, false));

  const std::string dest = tmp.path() + "/installed";
  ASSERT_EQ(Message(ClientVerdict(packed->package, m, dest)), "ok");
  // Each installed file must match the original bytes, including the non-ASCII character in
  // run.py.
  for (const auto& [rel, data] : files) EXPECT_EQ(*ReadFile(RealFS(), dest + "/" + rel), data);

  // The same folder always gives the same bytes, so a catalog can be rebuilt reproducibly.
  auto again = PackSkill(RealFS(), dir, Info());
  ASSERT_TRUE(again.ok());
  // Equal ZIP bytes across two runs depend on the fixed time stamp and the sorted file order.
  EXPECT_EQ(again->package, packed->package);
}

TEST(SkillPackTest, LimitsAreInclusive) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/skill";
  // One file of limit minus 100 bytes plus 99 one-byte files gives 100 files, exactly the count
  // limit, and a total of limit − 100 + 99 = limit − 1 bytes.
  WriteTestFile(dir + "/big.txt", std::string(install::kMaxExpandedBytes - 100, 'a'));
  for (int i = 0; i < 99; ++i) WriteTestFile(dir + "/n/" + std::to_string(i) + ".md", "x");
  auto packed = PackSkill(RealFS(), dir, Info());
  ASSERT_EQ(Message(packed), "ok");
  EXPECT_EQ(packed->manifest.Files.size(), 100u);
  EXPECT_EQ(packed->manifest.TotalBytes, install::kMaxExpandedBytes - 1);
}

// What the client refuses, packing refuses with the client's words.
TEST(SkillPackTest, RefusesWhatTheClientRefuses) {
  // Each case has a label, a function that builds the folder, and the exact message expected.
  struct Case {
    std::string name;
    std::function<void(const std::string& dir)> make;
    std::string want;
  };
  // Returns a maker that writes one file; rel and data are captured by value so the maker outlives
  // this call.
  auto file = [](std::string rel, std::string data) {
    return [rel, data](const std::string& dir) { WriteTestFile(dir + "/" + rel, data); };
  };
  const std::vector<Case> cases = {
      {"zero byte", file("tool.txt", std::string("ab\0cd", 5)),
       "binary package entry blocked: tool.txt"},
      {"malformed UTF-8", file("data/notes.md", "caf\xe9\n"),
       "binary package entry blocked: data/notes.md"},
      {"unknown extension", file("tool.bin", "text"), "unsupported package type for tool.bin"},
      {"no extension", file("Makefile", "all:\n"), "unsupported package type for Makefile"},
      {"hidden file", file(".gitignore", "*.o\n"), "unsupported package type for .gitignore"},
      {"drive-like name", file("a:b.md", "x"), "unsafe path \"a:b.md\""},
      {"names equal but for case",
       [](const std::string& dir) {
         // README.md sorts before readme.md in byte order, so the duplicate is reported under the
         // second name seen.
         WriteTestFile(dir + "/README.md", "a");
         WriteTestFile(dir + "/readme.md", "b");
       },
       "duplicate manifest path readme.md"},
      {"the name the client skips", file("fernquill-manifest.json", "{}"),
       "manifest file missing from ZIP: fernquill-manifest.json"},
      {"empty folder", [](const std::string& dir) { std::filesystem::create_directories(dir); },
       "manifest file count outside 1..100"},
      {"101 files",
       [](const std::string& dir) {
         // 101 files is one past the count limit; the early count check refuses them before any
         // file is read.
         for (int i = 0; i < 101; ++i) WriteTestFile(dir + "/" + std::to_string(i) + ".md", "x");
       },
       "manifest file count outside 1..100"},
      {"over 5 MiB",
       [](const std::string& dir) {
         // A file of exactly the limit would pass on its own; the extra byte makes the total limit
         // + 1.
         WriteTestFile(dir + "/a.txt", std::string(install::kMaxExpandedBytes, 'a'));
         WriteTestFile(dir + "/b.txt", "b");
       },
       "manifest exceeds 5 MiB expanded limit"},
      {"symbolic link",
       [](const std::string& dir) {
         WriteTestFile(dir + "/SKILL.md", "x");
         // The link is relative and points at a real file, yet the walk refuses the link itself.
         std::filesystem::create_symlink("SKILL.md", dir + "/link.md");
       },
       "symbolic link blocked: link.md"},
  };
  for (const Case& c : cases) {
    // A fresh temporary folder per case keeps one case's files out of the next.
    TempDir tmp;
    const std::string dir = tmp.path() + "/skill";
    c.make(dir);
    // Streaming the label tags any failure with the case that caused it.
    EXPECT_EQ(Message(PackSkill(RealFS(), dir, Info())), c.want) << c.name;
  }
}

// The refusals made before the verifier runs (limits, links) use the verifier's messages:
// the client says the same about a package that carries the same fault.
TEST(SkillPackTest, EarlyRefusalsMatchTheVerifier) {
  TempDir tmp;
  model::Manifest m;
  m.SchemaVersion = 1;
  m.SkillID = "demo";
  // The identity is recomputed on every call because the manifest changes between verdicts.
  auto verdict = [&](const std::string& zip) {
    m.PackageSHA256 = install::PackageIdentity(m, true);
    return Message(ClientVerdict(zip, m, tmp.path() + "/dest"));
  };
  const std::string empty_zip = testing::BuildZip({{"x.md", "x"}});

  // The manifest lists no files, so the count check fires even though the ZIP holds an entry.
  EXPECT_EQ(verdict(empty_zip), "manifest file count outside 1..100");
  m.Files.push_back({"x.md", Sha256Hex("x"), 1, ""});
  // One byte over the expanded limit with a single valid file trips the size check.
  m.TotalBytes = install::kMaxExpandedBytes + 1;
  EXPECT_EQ(verdict(empty_zip), "manifest exceeds 5 MiB expanded limit");
  m.TotalBytes = 1;
  m.Files[0].Path = "link.md";
  // Mode 0120777 marks the ZIP entry as a symbolic link, the case PackSkill refuses during its
  // walk.
  EXPECT_EQ(verdict(testing::BuildZip({{"link.md", "SKILL.md", 0120777}})),
            "symbolic link blocked: link.md");
}

}  // namespace
}  // namespace fq::catalogd

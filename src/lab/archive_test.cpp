// Lab initialization from archives built in memory, hostile ones included.
#include "lab/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/path.h"
#include "base/sha256.h"
#include "base/testing.h"
#include "base/text.h"
#include "lab/digests.h"
#include "lab/metadata.h"
#include "lab/paths.h"
#include "lab/test_zip.h"

namespace fq::lab {
namespace {

using testing::BuildZip;
using testing::ValidLabEntries;
using testing::ZipEntry;

constexpr const char* kURL = "http://127.0.0.1:8080/fernquill/labs/diagnostic.zip";

/// Names in `dir` that belong to unfinished initializations.
std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> out;
  auto entries = RealFS().ReadDir(dir);
  if (!entries.ok()) return out;
  for (const auto& e : *entries) {
    if (StartsWith(e.name, ".fernquill-lab-")) out.push_back(e.name);
  }
  return out;
}

int64_t FilesSize(const std::vector<ZipEntry>& entries) {
  int64_t n = 0;
  for (const auto& e : entries) n += static_cast<int64_t>(e.data.size());
  return n;
}

TEST(InitializeTest, UnpacksVetsAndRecordsTheLab) {
  TempDir dir;
  auto entries = ValidLabEntries();
  entries.push_back({"evidence/verification.json", "{\"status\": \"passed\"}"});
  entries.push_back({"starter-dos", "", -1, 0, 0x10});  // a directory by its MS-DOS attribute
  const std::string archive = BuildZip(entries);
  const std::string dest = dir.path() + "/labs/one";
  const Time now = Time::FromUnix(1714557600, 120000000, 7200);

  auto m = Initialize(RealFS(), archive, " 1 ",
                      "https://user:secret@127.0.0.1:8080/fernquill/labs/diagnostic.zip",
                      "  skill-x ", dest, now);
  ASSERT_TRUE(m.ok()) << m.error().message();
  EXPECT_EQ(m->ModuleID, "diagnostic");
  EXPECT_EQ(m->ModuleNumber, 1);
  EXPECT_EQ(m->ArchiveSHA256, Sha256Hex(archive));
  EXPECT_EQ(m->LabVersion, "sha256:" + Sha256Hex(archive));
  EXPECT_EQ(m->SourceURL, "https://127.0.0.1:8080/fernquill/labs/diagnostic.zip");
  EXPECT_EQ(m->SkillID, "skill-x");
  EXPECT_EQ(m->InitializedAt, "2024-05-01T10:00:00.12Z");
  std::vector<std::string> controls;
  for (const auto& f : m->ControlFiles) controls.push_back(f.Path);
  EXPECT_EQ(controls, (std::vector<std::string>{"pyproject.toml", "tests/test_app.py"}));
  EXPECT_EQ(m->OfficialFixtureHash, *FixtureHash(RealFS(), dest));

  auto loaded = LoadMetadata(RealFS(), dest);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(EncodeMetadata(*loaded), EncodeMetadata(*m));
  EXPECT_EQ(*ReadFile(RealFS(), dest + "/.fernquill-lab.json"), EncodeMetadata(*m) + "\n");
  EXPECT_EQ(ReadFile(RealFS(), dest + "/.fernquill-lab.json")->find("secret"), std::string::npos);
  EXPECT_EQ(*ReadFile(RealFS(), dest + "/solution/app.py"), "def add(a, b):\n    return a + b\n");
  EXPECT_FALSE(*PathExists(RealFS(), dest + "/evidence/verification.json"));
  EXPECT_TRUE(*DirectoryExists(RealFS(), dest + "/evidence"));
  EXPECT_TRUE(*DirectoryExists(RealFS(), dest + "/starter-dos"));
  struct stat st;
  ASSERT_EQ(stat(dest.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((dest + "/tests/test_app.py").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_TRUE(Leftovers(dir.path() + "/labs").empty());

  // The destination now has content: a second initialization is refused, the lab untouched.
  auto again = Initialize(RealFS(), archive, "1", kURL, "", dest, now);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message(), "lab destination is not empty: " + dest);
  EXPECT_TRUE(LoadMetadata(RealFS(), dest).ok());
}

TEST(InitializeTest, HostileArchivesLeaveNothingBehind) {
  struct Case {
    std::string what;
    std::function<void(std::vector<ZipEntry>&)> edit;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"parent",
       [](auto& e) {
         e.push_back({"../x", "x"});
       },
       "unsafe archive path \"../x\""},
      {"rooted",
       [](auto& e) {
         e.push_back({"/x", "x"});
       },
       "unsafe archive path \"/x\""},
      {"drive",
       [](auto& e) {
         e.push_back({"C:x", "x"});
       },
       "unsafe archive path \"C:x\""},
      {"backslashes",
       [](auto& e) {
         e.push_back({"a\\..\\..\\x", "x"});
       },
       "unsafe archive path \"a/../../x\""},
      {"reserved",
       [](auto& e) {
         e.push_back({"docs/con.txt", "x"});
       },
       "reserved Windows path blocked: docs/con.txt"},
      {"case duplicate",
       [](auto& e) {
         e.push_back({"NOTES.md", "a"});
         e.push_back({"notes.md", "b"});
       },
       "duplicate ZIP entry: notes.md"},
      {"separator duplicate",
       [](auto& e) {
         e.push_back({"a/b", "a"});
         e.push_back({"a\\b", "b"});
       },
       "duplicate ZIP entry: a\\b"},
      {"file after directory",
       [](auto& e) {
         e.push_back({"x/", ""});
         e.push_back({"x", "b"});
       },
       "duplicate ZIP entry: x"},
      {"symlink",
       [](auto& e) {
         e.push_back({"link", "/etc/passwd", -1, 3, 0120777u << 16});
       },
       "symbolic link blocked: link"},
      {"symlink named as a directory",
       [](auto& e) {
         e.push_back({"link/", "", -1, 19, 0120777u << 16});
       },
       "symbolic link blocked: link/"},
      {"pipe",
       [](auto& e) {
         e.push_back({"fifo", "", -1, 3, 0010644u << 16});
       },
       "unsupported ZIP entry: fifo"},
      {"entry over the limit",
       [](auto& e) {
         e.push_back({"big.bin", "x", kMaxLabExpandedBytes + 1});
       },
       "lab file exceeds expanded-size limit: big.bin"},
      {"total over the limit",
       [](auto& e) {
         int64_t rest = kMaxLabExpandedBytes - FilesSize(e);
         e.push_back({"pad-1/", "", rest / 2});
         e.push_back({"pad-2/", "", rest - rest / 2 + 1});
       },
       "official lab exceeds 100 MiB expanded limit"},
      {"longer than declared",
       [](auto& e) {
         e.push_back({"short.txt", "hello", 3});
       },
       "expanded size mismatch for short.txt"},
      {"too many entries",
       [](auto& e) {
         while (e.size() < 2001) e.push_back({"pad/" + std::to_string(e.size()) + "/", ""});
       },
       "official lab ZIP file count outside 1..2000"},
      {"no entries", [](auto& e) { e.clear(); }, "official lab ZIP file count outside 1..2000"},
      {"missing readme",
       [](auto& e) {
         std::erase_if(e, [](const ZipEntry& z) { return z.name == "README.zh-CN.md"; });
       },
       "official lab is missing README.zh-CN.md"},
      {"readme is a folder",
       [](auto& e) {
         std::erase_if(e, [](const ZipEntry& z) { return z.name == "README.en.md"; });
         e.push_back({"README.en.md/", ""});
       },
       "official lab is missing README.en.md"},
      {"missing fixtures",
       [](auto& e) {
         std::erase_if(e, [](const ZipEntry& z) { return StartsWith(z.name, "scenario-packs"); });
       },
       "official lab is missing scenario-packs/"},
      {"no python tests",
       [](auto& e) {
         std::erase_if(e, [](const ZipEntry& z) { return StartsWith(z.name, "tests/"); });
         e.push_back({"tests/data/cases.json", "{}"});
       },
       "official lab contains no Python tests"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto entries = ValidLabEntries();
    c.edit(entries);
    const std::string dest = dir.path() + "/lab";
    auto m = Initialize(RealFS(), BuildZip(entries), "diagnostic", kURL, "", dest, Time());
    ASSERT_FALSE(m.ok()) << c.what;
    EXPECT_EQ(m.error().message(), c.message) << c.what;
    EXPECT_FALSE(*PathExists(RealFS(), dest)) << c.what;
    EXPECT_TRUE(Leftovers(dir.path()).empty()) << c.what;
    EXPECT_FALSE(*PathExists(RealFS(), dir.path() + "/x")) << c.what;
  }

  TempDir dir;
  auto garbage =
      Initialize(RealFS(), "not a zip", "diagnostic", kURL, "", dir.path() + "/lab", Time());
  ASSERT_FALSE(garbage.ok());
  EXPECT_TRUE(StartsWith(garbage.error().message(), "invalid official lab ZIP: "))
      << garbage.error().message();
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(InitializeTest, LimitsArePassedAtTheirValue) {
  TempDir dir;
  auto entries = ValidLabEntries();
  const int64_t rest = kMaxLabExpandedBytes - FilesSize(entries);
  entries.push_back({"pad/", "", rest});
  while (entries.size() < 2000)
    entries.push_back({"more/" + std::to_string(entries.size()) + "/", ""});
  auto m =
      Initialize(RealFS(), BuildZip(entries), "diagnostic", kURL, "", dir.path() + "/lab", Time());
  EXPECT_TRUE(m.ok()) << m.error().message();
}

TEST(InitializeTest, DestinationsAndSourceURL) {
  const std::string archive = BuildZip(ValidLabEntries());
  TempDir dir;
  // An empty directory is replaced by the lab.
  ASSERT_EQ(mkdir((dir.path() + "/empty").c_str(), 0755), 0);
  EXPECT_TRUE(
      Initialize(RealFS(), archive, "diagnostic", kURL, "", dir.path() + "/empty", Time()).ok());
  // A directory with one file, and a regular file, are refused.
  WriteTestFile(dir.path() + "/full/keep.txt", "mine");
  EXPECT_EQ(Initialize(RealFS(), archive, "diagnostic", kURL, "", dir.path() + "/full", Time())
                .error()
                .message(),
            "lab destination is not empty: " + dir.path() + "/full");
  EXPECT_EQ(*ReadFile(RealFS(), dir.path() + "/full/keep.txt"), "mine");
  WriteTestFile(dir.path() + "/file", "f");
  EXPECT_EQ(Initialize(RealFS(), archive, "diagnostic", kURL, "", dir.path() + "/file", Time())
                .error()
                .message(),
            "lab destination already exists and is not a directory: " + dir.path() + "/file");
  // The URL must be the lab of the module being initialized.
  EXPECT_EQ(Initialize(RealFS(), archive, "diagnostic",
                       "http://127.0.0.1/fernquill/labs/planner-executor.zip", "",
                       dir.path() + "/other", Time())
                .error()
                .message(),
            "official lab source URL does not match module diagnostic");
  EXPECT_EQ(
      Initialize(RealFS(), archive, "0", kURL, "", dir.path() + "/other", Time()).error().message(),
      "unknown FernQuill lab module \"0\"");
  EXPECT_FALSE(*PathExists(RealFS(), dir.path() + "/other"));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

}  // namespace
}  // namespace fq::lab

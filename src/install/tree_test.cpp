#include "install/tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

#include "base/sha256.h"
#include "base/testing.h"

namespace fq::install {
namespace {

const std::string kEmptyDigest = Sha256Hex("");

std::string Hash(const std::string& dir) {
  auto h = HashTree(RealFS(), dir);
  EXPECT_TRUE(h.ok()) << h.error().message();
  return h.ok() ? *h : "";
}

// A golden value, computed independently: every writer and reader of the inventory must
// agree on it byte for byte. It also pins the sort ("a.txt" before "a/b.md" because "."
// is below "/"), the manifest exclusion in a subfolder and the case-sensitive name test.
TEST(HashTreeTest, GoldenValue) {
  TempDir dir;
  WriteTestFile(dir.path() + "/a.txt", "alpha\n");
  WriteTestFile(dir.path() + "/a/b.md", "beta");
  WriteTestFile(dir.path() + "/a/.fernquill-manifest.json", "{}");
  WriteTestFile(dir.path() + "/.fernquill-manifest.json", "x");
  WriteTestFile(dir.path() + "/A/.Fernquill-Manifest.json", "case");
  ASSERT_TRUE(RealFS().MkdirAll(dir.path() + "/empty/deeper", 0755).ok());
  EXPECT_EQ(Hash(dir.path()), "47471d465fb2aed968cc3b0df3cb547e829580f53e2e945c507297e3cfcca9a5");
}

TEST(HashTreeTest, NoContentGivesDigestOfEmptyInput) {
  TempDir dir;
  EXPECT_EQ(Hash(dir.path()), kEmptyDigest);
  ASSERT_TRUE(RealFS().MkdirAll(dir.path() + "/x/y", 0755).ok());
  EXPECT_EQ(Hash(dir.path()), kEmptyDigest);
  WriteTestFile(dir.path() + "/.fernquill-manifest.json", "{}");
  WriteTestFile(dir.path() + "/x/y/.fernquill-manifest.json", "{}");
  EXPECT_EQ(Hash(dir.path()), kEmptyDigest);
}

TEST(HashTreeTest, WhatChangesTheHash) {
  TempDir dir;
  const std::string d = dir.path();
  WriteTestFile(d + "/SKILL.md", "# skill\n");
  WriteTestFile(d + "/scripts/run.py", "print(1)\n");
  const std::string base = Hash(d);

  // Unchanged by: an added empty directory, the manifest file, the folder's location.
  ASSERT_TRUE(RealFS().Mkdir(d + "/new", 0755).ok());
  WriteTestFile(d + "/scripts/.fernquill-manifest.json", "{\"v\":1}");
  EXPECT_EQ(Hash(d), base);
  TempDir other;
  ASSERT_TRUE(RealFS().Rename(d, other.path() + "/moved").ok());
  EXPECT_EQ(Hash(other.path() + "/moved"), base);
  ASSERT_TRUE(RealFS().Rename(other.path() + "/moved", d).ok());

  // Changed by: one byte, a rename, a change of letter case, a new file.
  struct Step {
    const char* what;
    std::function<void()> apply;
    std::function<void()> undo;
  };
  const std::vector<Step> steps = {
      {"byte", [&] { WriteTestFile(d + "/SKILL.md", "# skilL\n"); },
       [&] { WriteTestFile(d + "/SKILL.md", "# skill\n"); }},
      {"rename", [&] { (void)RealFS().Rename(d + "/scripts/run.py", d + "/scripts/go.py"); },
       [&] { (void)RealFS().Rename(d + "/scripts/go.py", d + "/scripts/run.py"); }},
      {"case", [&] { (void)RealFS().Rename(d + "/SKILL.md", d + "/skill.md"); },
       [&] { (void)RealFS().Rename(d + "/skill.md", d + "/SKILL.md"); }},
      {"manifest name in other case", [&] { WriteTestFile(d + "/.FERNQUILL-MANIFEST.JSON", "{}"); },
       [&] { (void)RealFS().Remove(d + "/.FERNQUILL-MANIFEST.JSON"); }},
  };
  for (const Step& s : steps) {
    s.apply();
    EXPECT_NE(Hash(d), base) << s.what;
    s.undo();
    EXPECT_EQ(Hash(d), base) << s.what;
  }
}

// Lists every directory in reverse order, as a file system without sorted listings might.
class ReversedFS : public RealFileSystem {
 public:
  Result<std::vector<DirEntry>> ReadDir(const std::string& p) override {
    auto entries = RealFileSystem::ReadDir(p);
    if (entries.ok()) std::reverse(entries->begin(), entries->end());
    return entries;
  }
};

TEST(HashTreeTest, ListingOrderPlaysNoPart) {
  TempDir dir;
  for (const char* f : {"b", "a.txt", "a/b.md", "a/c/d", "Z", "a-b"}) {
    WriteTestFile(dir.path() + "/" + f, f);
  }
  ReversedFS reversed;
  auto h = HashTree(reversed, dir.path());
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(*h, Hash(dir.path()));
}

TEST(HashTreeTest, FolderThatIsAFile) {
  TempDir dir;
  WriteTestFile(dir.path() + "/solo", "solo");
  EXPECT_EQ(Hash(dir.path() + "/solo"),
            "fa00f773c707a2a57e3a32c91bb3f420252172b62dbfcbf44746a5399265e816");
  WriteTestFile(dir.path() + "/.fernquill-manifest.json", "{}");
  EXPECT_EQ(Hash(dir.path() + "/.fernquill-manifest.json"), kEmptyDigest);
}

TEST(TreeTest, SymbolicLinksAnywhereAreBlocked) {
  TempDir dir;
  const std::string d = dir.path() + "/skill";
  WriteTestFile(d + "/SKILL.md", "x");
  WriteTestFile(d + "/z/deep/file", "x");
  ASSERT_EQ(symlink("/etc/passwd", (d + "/z/deep/link").c_str()), 0);
  ASSERT_EQ(symlink("SKILL.md", (d + "/z/also").c_str()), 0);
  ASSERT_EQ(symlink(d.c_str(), (dir.path() + "/alias").c_str()), 0);

  // The first link in walk order is named, with the folder path joined to it.
  EXPECT_EQ(HashTree(RealFS(), d).error().message(), "symbolic link blocked: " + d + "/z/also");
  EXPECT_EQ(TreeStats(RealFS(), d + "/").error().message(),
            "symbolic link blocked: " + d + "/z/also");
  EXPECT_EQ(HashTree(RealFS(), dir.path() + "/alias").error().message(),
            "symbolic link blocked: " + dir.path() + "/alias");
  EXPECT_EQ(TreeStats(RealFS(), dir.path() + "/alias").error().message(),
            "symbolic link blocked: " + dir.path() + "/alias");
}

// Fails to open one named file, standing for an unreadable file.
class UnreadableFS : public RealFileSystem {
 public:
  std::string unreadable;
  Result<std::unique_ptr<ReadHandle>> OpenRead(const std::string& p) override {
    if (p == unreadable) return SysError("open", p, EACCES);
    return RealFileSystem::OpenRead(p);
  }
};

TEST(TreeTest, FileSystemErrorsComeBackUnchanged) {
  TempDir dir;
  EXPECT_TRUE(HashTree(RealFS(), dir.path() + "/missing").error().Is(ErrorKind::kNotExist));
  EXPECT_TRUE(TreeStats(RealFS(), dir.path() + "/missing").error().Is(ErrorKind::kNotExist));

  WriteTestFile(dir.path() + "/a", "a");
  WriteTestFile(dir.path() + "/b", "b");
  UnreadableFS fs;
  fs.unreadable = dir.path() + "/b";
  EXPECT_EQ(HashTree(fs, dir.path()).error().message(),
            "open " + dir.path() + "/b: permission denied");
}

TEST(TreeStatsTest, CountsEveryFileIncludingTheManifest) {
  TempDir dir;
  WriteTestFile(dir.path() + "/ten", "0123456789");
  WriteTestFile(dir.path() + "/sub/empty", "");
  WriteTestFile(dir.path() + "/sub/.fernquill-manifest.json", "12345");
  ASSERT_TRUE(RealFS().Mkdir(dir.path() + "/nothing", 0755).ok());
  auto figures = TreeStats(RealFS(), dir.path());
  ASSERT_TRUE(figures.ok());
  EXPECT_EQ(figures->files, 3);
  EXPECT_EQ(figures->bytes, 15);
}

}  // namespace
}  // namespace fq::install

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/path.h"
#include "base/testing.h"
#include "base/text.h"

namespace fq::platform {
namespace {

using model::Root;

// "platform scope path" per root, for compact comparisons.
std::vector<std::string> Describe(const std::vector<Root>& roots) {
  std::vector<std::string> out;
  for (const Root& r : roots) out.push_back(r.Platform + " " + r.Scope + " " + r.Path);
  return out;
}

TEST(DetectTest, NineRowsSortedByPlatformThenScope) {
  std::vector<Root> roots = Detect("/h", "/w");
  EXPECT_EQ(Describe(roots), (std::vector<std::string>{
                                 "claude project /w/.claude/skills",
                                 "claude user /h/.claude/skills",
                                 "codex project /w/.codex/skills",
                                 "codex project-shared /w/.agents/skills",
                                 "codex user /h/.codex/skills",
                                 "codex user-shared /h/.agents/skills",
                                 "workbuddy marketplace /h/.workbuddy/skills-marketplace/skills",
                                 "workbuddy project /w/.workbuddy/skills",
                                 "workbuddy user /h/.workbuddy/skills",
                             }));
  for (const Root& r : roots) {
    EXPECT_EQ(r.ID, 0);
    EXPECT_FALSE(r.Custom);
  }
}

TEST(DetectTest, ProjectRowsCoincidingWithUserRowsAreDropped) {
  const std::vector<std::string> five = {
      "claude user /h/.claude/skills",
      "codex user /h/.codex/skills",
      "codex user-shared /h/.agents/skills",
      "workbuddy marketplace /h/.workbuddy/skills-marketplace/skills",
      "workbuddy user /h/.workbuddy/skills",
  };
  EXPECT_EQ(Describe(Detect("/h", "/h")), five);
  // Redundant elements and letter case do not make a different directory; the home rows
  // come first in the table, so their spelling is kept.
  EXPECT_EQ(Describe(Detect("/h", "/x/../H/.")), five);
  EXPECT_EQ(Describe(Detect("/h", "/H")), five);
}

TEST(DetectTest, RelativeDirectoriesAreMadeAbsolute) {
  auto cwd = path::Abs(".");
  ASSERT_TRUE(cwd.ok());
  for (const Root& r : Detect("rel/home", "/w")) {
    EXPECT_TRUE(path::IsAbs(r.Path)) << r.Path;
    if (r.Scope == "user" && r.Platform == "codex") {
      EXPECT_EQ(r.Path, *cwd + "/rel/home/.codex/skills");
    }
  }
}

std::vector<Root> SampleRoots() {
  std::vector<Root> roots = Detect("/h", "/w");
  roots.push_back({1, "custom", "custom", "/c1", true});
  roots.push_back({2, "Codex", "custom", "/c2", true});  // label kept as typed
  roots.push_back({3, "codex", "custom", "/c3", true});
  roots.push_back({4, "custom", "custom", "/C1", true});  // case-only twin of /c1
  return roots;
}

struct TargetCase {
  std::string target;
  std::vector<std::string> paths;  // expected paths, in order
  std::string error;               // expected error, empty for success
};

std::vector<std::string> Paths(const std::vector<Root>& roots) {
  std::vector<std::string> out;
  for (const Root& r : roots) out.push_back(r.Path);
  return out;
}

TEST(FilterForScanTest, Targets) {
  const std::vector<Root> roots = SampleRoots();
  const std::vector<TargetCase> cases = {
      {" ALL\t", Paths(roots), ""},
      {"claude", {"/w/.claude/skills", "/h/.claude/skills"}, ""},
      {" Codex ",
       {"/w/.codex/skills", "/w/.agents/skills", "/h/.codex/skills", "/h/.agents/skills", "/c3"},
       ""},
      {"custom", {"/c1", "/C1"}, ""},
      {"cursor", {}, "unsupported target \"cursor\"; use codex, claude, workbuddy, custom, or all"},
      {"", {}, "unsupported target \"\"; use codex, claude, workbuddy, custom, or all"},
      {"codex,claude",
       {},
       "unsupported target \"codex,claude\"; use codex, claude, workbuddy, "
       "custom, or all"},
  };
  for (const TargetCase& c : cases) {
    auto got = FilterForScan(roots, c.target);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.target << ": " << got.error().message();
      EXPECT_EQ(Paths(*got), c.paths) << c.target;
    } else {
      ASSERT_FALSE(got.ok()) << c.target;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  EXPECT_TRUE(FilterForScan({}, "all")->empty());
  EXPECT_EQ(FilterForScan(Detect("/h", "/w"), "custom").error().message(),
            "no custom root configured");
}

TEST(SelectTest, Targets) {
  const std::vector<Root> roots = SampleRoots();
  const std::vector<TargetCase> cases = {
      // User roots and custom-labelled roots only; the case twin of /c1 is dropped.
      {"all", {"/h/.claude/skills", "/h/.codex/skills", "/h/.workbuddy/skills", "/c1"}, ""},
      {"ALL", {"/h/.claude/skills", "/h/.codex/skills", "/h/.workbuddy/skills", "/c1"}, ""},
      {"codex", {"/h/.codex/skills"}, ""},
      {"Claude", {"/h/.claude/skills"}, ""},
      {"workbuddy", {"/h/.workbuddy/skills"}, ""},
      {"custom", {"/c1", "/C1"}, ""},
      {" all", {}, "unsupported target \" all\"; use codex, claude, workbuddy, custom, or all"},
      {"codex ", {}, "unsupported target \"codex \"; use codex, claude, workbuddy, custom, or all"},
  };
  for (const TargetCase& c : cases) {
    auto got = Select(roots, c.target);
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok()) << c.target << ": " << got.error().message();
      EXPECT_EQ(Paths(*got), c.paths) << c.target;
    } else {
      ASSERT_FALSE(got.ok()) << c.target;
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
  // Only project and shared roots: "all" is empty without error, a platform word fails.
  std::vector<Root> no_targets = {{0, "codex", "project", "/w/.codex/skills", false},
                                  {0, "Custom", "custom", "/c", true}};
  auto all = Select(no_targets, "all");
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE(all->empty());
  EXPECT_EQ(Select(no_targets, "codex").error().message(), "no codex root configured");
  EXPECT_EQ(Select(no_targets, "custom").error().message(), "no custom root configured");
}

// A real file system whose file creation can be made to fail, to stand for a read-only
// directory (modes do not bind the superuser that runs CI) or a name clash.
class ProbeFaultFS : public RealFileSystem {
 public:
  int clashes = 0;         // creations that report EEXIST before succeeding
  bool read_only = false;  // every creation fails with EACCES
  std::vector<std::string> created;

  Result<std::unique_ptr<WriteHandle>> Create(const std::string& p, mode_t mode,
                                              bool exclusive) override {
    created.push_back(p);
    if (read_only) return SysError("open", p, EACCES);
    if (clashes > 0) {
      --clashes;
      return SysError("open", p, EEXIST);
    }
    return RealFileSystem::Create(p, mode, exclusive);
  }
};

TEST(EnsureWritableTest, CreatesMissingRootAndLeavesNoProbe) {
  TempDir dir;
  ProbeFaultFS fs;
  fs.clashes = 2;
  const Root root{0, "codex", "user", dir.path() + "/a/b/skills", false};
  ASSERT_TRUE(EnsureWritable(fs, root).ok());
  auto info = RealFS().Stat(root.Path);
  ASSERT_TRUE(info.ok());
  EXPECT_TRUE(info->IsDir());
  EXPECT_EQ(info->mode & 0777, 0755u);
  EXPECT_TRUE(RealFS().ReadDir(root.Path)->empty());
  // Every attempt used the probe prefix inside the root; clashes drew new names.
  ASSERT_EQ(fs.created.size(), 3u);
  for (const std::string& p : fs.created) {
    EXPECT_EQ(path::Dir(p), root.Path);
    EXPECT_TRUE(StartsWith(path::Base(p), kWriteProbePrefix)) << p;
  }
}

TEST(EnsureWritableTest, FailuresComeBackUnchanged) {
  TempDir dir;
  ProbeFaultFS fs;
  fs.read_only = true;
  const Root root{0, "claude", "user", dir.path(), false};
  auto st = EnsureWritable(fs, root);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(StartsWith(st.error().message(), "open " + dir.path() + "/.fernquill-write-test-"));
  EXPECT_TRUE(EndsWith(st.error().message(), ": permission denied"));
  EXPECT_TRUE(RealFS().ReadDir(dir.path())->empty());

  // A root path that is a regular file cannot become a directory.
  WriteTestFile(dir.path() + "/file", "x");
  EXPECT_FALSE(EnsureWritable(RealFS(), {0, "custom", "custom", dir.path() + "/file", true}).ok());
}

}  // namespace
}  // namespace fq::platform

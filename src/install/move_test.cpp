#include "install/move.h"

#include <gtest/gtest.h>

#include "base/testing.h"
#include "install/tree.h"

namespace fq::install {
namespace {

/// The real file system where renames into `no_rename_to` fail (as across volumes) and
/// deleting a tree can be made to fail, as a process killed halfway would leave it.
class CrossVolumeFS : public RealFileSystem {
 public:
  std::string no_rename_to;
  bool fail_remove = false;
  Status Rename(const std::string& from, const std::string& to) override {
    if (to == no_rename_to)
      return Error("rename " + from + " " + to + ": invalid cross-device link");
    return RealFileSystem::Rename(from, to);
  }
  Status RemoveAll(const std::string& p) override {
    if (fail_remove) return Error("unlinkat " + p + ": injected fault");
    return RealFileSystem::RemoveAll(p);
  }
};

TEST(MoveTreeTest, CopyFallbackNeverLeavesAPartialSourceUnderItsName) {
  TempDir tmp;
  const std::string src = tmp.path() + "/root/skill";
  const std::string dst = tmp.path() + "/trash/op/codex/skill";
  WriteTestFile(src + "/SKILL.md", "# skill");
  WriteTestFile(src + "/notes/a.md", "a");
  const std::string hash = *HashTree(RealFS(), src);
  CrossVolumeFS fs;
  fs.no_rename_to = dst;

  // The deletion after the copy fails: the source name is already free, and what is left
  // of the source carries the marker.
  fs.fail_remove = true;
  Status st = MoveTree(fs, src, dst);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().message().find("injected fault"), std::string::npos);
  EXPECT_EQ(*HashTree(RealFS(), dst), hash);
  EXPECT_FALSE(*PathExists(RealFS(), src));
  auto left = *RealFS().ReadDir(tmp.path() + "/root");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].name.rfind("skill.fernquill-moved-", 0), 0u) << left[0].name;

  // A clean copy leaves nothing behind.
  WriteTestFile(src + "/SKILL.md", "# again");
  const std::string dst2 = tmp.path() + "/trash/op2/codex/skill";
  fs.no_rename_to = dst2;
  fs.fail_remove = false;
  ASSERT_TRUE(MoveTree(fs, src, dst2).ok());
  EXPECT_EQ(*ReadFile(RealFS(), dst2 + "/SKILL.md"), "# again");
  EXPECT_EQ(RealFS().ReadDir(tmp.path() + "/root")->size(), 1u);  // only the earlier leftover
}

}  // namespace
}  // namespace fq::install

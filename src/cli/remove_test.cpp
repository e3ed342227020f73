#include <gtest/gtest.h>

#include <sstream>

#include "base/path.h"
#include "base/testing.h"
#include "cli/commands.h"
#include "install/tree.h"

namespace fq::cli {
namespace {

/// The real file system whose directory creation fails under one path.
class FailingMkdirFS : public RealFileSystem {
 public:
  std::string fail_under;
  Status MkdirAll(const std::string& p, mode_t mode) override {
    if (!fail_under.empty() && p.find(fail_under) != std::string::npos) {
      return Error("mkdir " + p + ": injected fault");
    }
    return RealFileSystem::MkdirAll(p, mode);
  }
};

TEST(RemoveTest, FailureAfterSomeMovesLeavesThemRestorable) {
  TempDir tmp;
  auto store = std::move(state::Store::Open(tmp.path() + "/state")).value();
  for (const char* platform : {"claude", "codex"}) {
    const std::string root = tmp.path() + "/" + platform;
    WriteTestFile(root + "/alpha/SKILL.md", std::string("# ") + platform);
    model::InventoryItem row;
    row.SkillID = row.Name = "alpha";
    row.Platform = platform;
    row.RootPath = root;
    row.InstallPath = root + "/alpha";
    row.ContentHash = *install::HashTree(RealFS(), row.InstallPath);
    ASSERT_TRUE(store->UpsertInventory(row).ok());
  }
  FailingMkdirFS fs;
  fs.fail_under = "/codex";  // the second move (claude sorts first) cannot create its folder
  api::Client client = api::Client::New("");
  std::ostringstream out, err;
  App app{client, *store, out, err, tmp.path(), tmp.path(), fs};
  std::vector<std::string> args = {"alpha", "--yes"};
  Status st = Remove(app, Deadline::None(), args);
  ASSERT_FALSE(st.ok());
  const std::string msg = st.error().message();
  const std::string prefix =
      "removal stopped after moving 1 installation(s) to trash; restore them with: fernquill "
      "restore ";
  ASSERT_EQ(msg.rfind(prefix, 0), 0u) << msg;
  const std::string op_id = msg.substr(prefix.size(), msg.find(':', prefix.size()) - prefix.size());
  EXPECT_NE(msg.find("injected fault"), std::string::npos);

  EXPECT_FALSE(*PathExists(RealFS(), tmp.path() + "/claude/alpha"));
  EXPECT_TRUE(*PathExists(RealFS(), tmp.path() + "/codex/alpha"));  // untouched, row kept
  EXPECT_EQ(store->Inventory()->size(), 1u);

  fs.fail_under.clear();
  std::vector<std::string> restore_args = {op_id};
  ASSERT_TRUE(Restore(app, Deadline::None(), restore_args).ok());
  EXPECT_EQ(*ReadFile(RealFS(), tmp.path() + "/claude/alpha/SKILL.md"), "# claude");
  EXPECT_EQ(store->Inventory()->size(), 2u);
}

}  // namespace
}  // namespace fq::cli

#include <gtest/gtest.h>

#include <functional>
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

/// An installation "alpha" under a claude and a codex root, each with its inventory row.
void SeedAlpha(const TempDir& tmp, state::Store& store, bool with_hash) {
  for (const char* platform : {"claude", "codex"}) {
    const std::string root = tmp.path() + "/" + platform;
    WriteTestFile(root + "/alpha/SKILL.md", std::string("# ") + platform);
    model::InventoryItem row;
    row.SkillID = row.Name = "alpha";
    row.Platform = platform;
    row.RootPath = root;
    row.InstallPath = root + "/alpha";
    if (with_hash) row.ContentHash = *install::HashTree(RealFS(), row.InstallPath);
    ASSERT_TRUE(store.UpsertInventory(row).ok());
  }
}

TEST(RemoveTest, FailureAfterSomeMovesLeavesThemRestorable) {
  TempDir tmp;
  auto store = std::move(state::Store::Open(tmp.path() + "/state")).value();
  SeedAlpha(tmp, *store, /*with_hash=*/true);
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

/// A clock that always answers the same time, so the operation id is known in advance.
class FixedClock : public Clock {
 public:
  Time Now() override { return Time::FromUnixNanos(1700000000123456789); }
};

/// The real file system where renames into the trash fail (as from another volume), and
/// a hook runs before each moved-aside leftover of a copied tree is deleted.
class CopyingFS : public RealFileSystem {
 public:
  std::function<void()> hook;
  Status Rename(const std::string& from, const std::string& to) override {
    if (to.find("/trash/") != std::string::npos) return Error("rename: cross-device link");
    return RealFileSystem::Rename(from, to);
  }
  Status RemoveAll(const std::string& p) override {
    if (hook && path::Base(p).find(".fernquill-moved-") != std::string::npos) hook();
    return RealFileSystem::RemoveAll(p);
  }
};

TEST(RemoveTest, EachMoveIsRecordedBeforeItsLeftoverIsDeleted) {
  TempDir tmp;
  auto store = std::move(state::Store::Open(tmp.path() + "/state")).value();
  SeedAlpha(tmp, *store, /*with_hash=*/false);
  const std::string op_id = "remove-1700000000123456789";
  // A process killed while a copied installation's leftover is deleted must leave a record
  // of that installation for restore (its row goes once the move is over).
  std::vector<size_t> recorded;
  CopyingFS fs;
  fs.hook = [&] {
    auto op = store->Operation(op_id);
    recorded.push_back(op.ok() ? op->Items.size() : 0);
    recorded.push_back(store->Inventory()->size());
  };
  FixedClock clock;
  api::Client client = api::Client::New("");
  std::ostringstream out, err;
  App app{client, *store, out, err, tmp.path(), tmp.path(), fs, clock};
  std::vector<std::string> args = {"alpha", "--yes"};
  ASSERT_TRUE(Remove(app, Deadline::None(), args).ok()) << err.str();
  EXPECT_EQ(recorded, (std::vector<size_t>{1, 2, 2, 1}));
  auto op = store->Operation(op_id);
  ASSERT_TRUE(op.ok());
  ASSERT_EQ(op->Items.size(), 2u);
  EXPECT_EQ(op->Items[1].OriginalPath, tmp.path() + "/codex/alpha");
  EXPECT_EQ(op->Status, "complete");
  EXPECT_TRUE(store->Inventory()->empty());
}

}  // namespace
}  // namespace fq::cli

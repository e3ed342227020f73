/*
 * Exercises the install engine on the real file system inside a temporary directory, and forces
 * each failure phase by injecting faults into rename, open and mkdir. Each engine test builds a
 * two-root plan with a manifest and a zip for a chosen version. It then checks the file contents,
 * any leftover stage or backup folders, and the inventory rows. A fixed clock makes the stamp in
 * stage, backup and trash names predictable. Parsing and name derivation are checked with plain
 * case tables.
 */
#include "cli/install.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/path.h"
#include "base/sha256.h"
#include "base/testing.h"
#include "install/package_identity.h"
#include "install/tree.h"
#include "install/zip_testing.h"

namespace fq::cli {
namespace {

/// The real file system with faults injected by predicate.
class FaultyFS : public RealFileSystem {
 public:
  // When a predicate is set and returns true, the call fails without touching the disk; otherwise
  // the real file system does the work.
  std::function<bool(const std::string& from, const std::string& to)> fail_rename;
  std::function<bool(const std::string& p)> fail_open;
  std::function<bool(const std::string& p)> fail_mkdir;

  Status Rename(const std::string& from, const std::string& to) override {
    if (fail_rename && fail_rename(from, to)) return Error("rename " + from + ": injected fault");
    return RealFileSystem::Rename(from, to);
  }
  Result<std::unique_ptr<ReadHandle>> OpenRead(const std::string& p) override {
    if (fail_open && fail_open(p)) return Error("open " + p + ": injected fault");
    return RealFileSystem::OpenRead(p);
  }
  Status MkdirAll(const std::string& p, mode_t mode) override {
    if (fail_mkdir && fail_mkdir(p)) return Error("mkdir " + p + ": injected fault");
    return RealFileSystem::MkdirAll(p, mode);
  }
};

class FixedClock : public Clock {
 public:
  // This stamp appears literally in the expected trash and backup paths below.
  Time Now() override { return Time::FromUnixNanos(1765772691000000123); }
};

bool Contains(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

class InstallEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = std::move(state::Store::Open(tmp_.path() + "/state")).value();
    // Two roots, so each fault can be placed in the second root after the first has already passed
    // the same phase.
    roots_ = {{0, "codex", "user", tmp_.path() + "/codex", false},
              {0, "claude", "user", tmp_.path() + "/claude", false}};
    skill_.ID = "demo-skill";
    // SafeName turns this slug into the folder name "demo-skill" that the tests read.
    skill_.Slug = "Demo Skill";
    skill_.Name = "Demo";
    UsePackage("2.0.0", "# Demo v2\n");
  }

  // The manifest's only file entry has the hash and size of body, and the zip holds exactly that
  // file. So the package is consistent with whichever version was chosen last.
  void UsePackage(const std::string& version, const std::string& body) {
    manifest_ = model::Manifest{};
    manifest_.SchemaVersion = 1;
    manifest_.SkillID = skill_.ID;
    manifest_.Version = version;
    manifest_.SourceURL = "https://example.test/demo";
    manifest_.SourceCommit = "c0ffee";
    manifest_.Files = {{"SKILL.md", Sha256Hex(body), static_cast<int64_t>(body.size()), ""}};
    manifest_.TotalBytes = static_cast<int64_t>(body.size());
    manifest_.PackageSHA256 = install::PackageIdentity(manifest_, true);
    bytes_ = testing::BuildZip({{"SKILL.md", body}});
  }

  // A fresh App is built for each call. The client is created from an empty string because the
  // engine reads only the file system, store, clock and streams.
  Status Install(bool force = false) {
    auto pkg = install::OpenPackage(bytes_);
    EXPECT_TRUE(pkg.ok());
    api::Client client = api::Client::New("");
    App app{client, *store_, out_, err_, tmp_.path(), tmp_.path(), fs_, clock_};
    return InstallToRoots(app, InstallPlan{skill_, manifest_, **pkg, roots_, force});
  }

  std::string Read(const std::string& p) {
    auto r = ReadFile(RealFS(), p);
    // The "<missing>" sentinel lets one equality check assert that a file is absent.
    return r.ok() ? *r : "<missing>";
  }

  /// Names in a root that belong to the engine's own working folders.
  std::vector<std::string> Leftovers(const std::string& root) {
    std::vector<std::string> out;
    auto entries = RealFS().ReadDir(root);
    if (!entries.ok()) return out;
    for (const auto& e : *entries) {
      if (Contains(e.name, ".fernquill-")) out.push_back(e.name);
    }
    return out;
  }

  // Checks both rows, and also checks that each recorded hash matches the tree on disk now.
  void ExpectRowsVersion(const std::string& version) {
    auto rows = store_->Inventory();
    ASSERT_EQ(rows->size(), 2u);
    for (const auto& row : *rows) {
      EXPECT_EQ(row.Version, version);
      EXPECT_EQ(row.ContentHash, *install::HashTree(RealFS(), row.InstallPath));
    }
  }

  TempDir tmp_;
  std::unique_ptr<state::Store> store_;
  std::vector<model::Root> roots_;
  model::Skill skill_;
  model::Manifest manifest_;
  std::string bytes_;
  FaultyFS fs_;
  FixedClock clock_;
  std::ostringstream out_, err_;
};

TEST_F(InstallEngineTest, InstallsIntoEveryRoot) {
  ASSERT_TRUE(Install().ok());
  for (const auto& root : roots_) {
    EXPECT_EQ(Read(root.Path + "/demo-skill/SKILL.md"), "# Demo v2\n");
    EXPECT_TRUE(Leftovers(root.Path).empty());
  }
  // Output lines follow the order of the roots in the plan.
  EXPECT_EQ(out_.str(), "Installed demo-skill 2.0.0 to " + roots_[0].Path +
                            "/demo-skill\nInstalled demo-skill 2.0.0 to " + roots_[1].Path +
                            "/demo-skill\n");
  ExpectRowsVersion("2.0.0");
  auto rows = store_->Inventory();
  EXPECT_TRUE((*rows)[0].Managed);
  EXPECT_EQ((*rows)[0].ManifestSHA, manifest_.PackageSHA256);
}

// The first install has nothing to replace, so only the second one produces a backup and a trash
// copy.
TEST_F(InstallEngineTest, ReplacesManagedCopyAndKeepsTheOldOneInTrash) {
  UsePackage("1.0.0", "# Demo v1\n");
  ASSERT_TRUE(Install().ok());
  UsePackage("2.0.0", "# Demo v2\n");
  ASSERT_TRUE(Install().ok());
  ExpectRowsVersion("2.0.0");
  const std::string kept =
      tmp_.path() + "/state/trash/replaced/1765772691000000123/claude/demo-skill";
  EXPECT_EQ(Read(kept + "/SKILL.md"), "# Demo v1\n");
  EXPECT_TRUE(Leftovers(roots_[1].Path).empty());
}

TEST_F(InstallEngineTest, DestinationChecks) {
  WriteTestFile(roots_[0].Path + "/demo-skill/notes.md", "mine");
  Status st = Install();
  EXPECT_EQ(st.error().message(),
            "destination exists and is not FernQuill-managed: " + roots_[0].Path + "/demo-skill");
  EXPECT_EQ(Read(roots_[0].Path + "/demo-skill/notes.md"), "mine");
  EXPECT_TRUE(Leftovers(roots_[0].Path).empty());
  ASSERT_TRUE(Install(/*force=*/true).ok());
  EXPECT_EQ(Read(roots_[0].Path + "/demo-skill/notes.md"), "<missing>");

  // A managed copy edited by the user is not replaced without --force.
  WriteTestFile(roots_[1].Path + "/demo-skill/SKILL.md", "edited");
  st = Install();
  EXPECT_EQ(st.error().message(), "local modifications detected at " + roots_[1].Path +
                                      "/demo-skill; review them before rerunning with --force");
  EXPECT_EQ(Read(roots_[1].Path + "/demo-skill/SKILL.md"), "edited");
  EXPECT_TRUE(Install(true).ok());
}

// The mkdir fault hits only the second root's stage, after the first root's stage was extracted.
// The cleanup removes that first stage, and version 1 stays everywhere.
TEST_F(InstallEngineTest, FailedPreparationInSecondRootChangesNothing) {
  UsePackage("1.0.0", "# Demo v1\n");
  ASSERT_TRUE(Install().ok());
  UsePackage("2.0.0", "# Demo v2\n");
  fs_.fail_mkdir = [&](const std::string& p) { return Contains(p, "/claude/.fernquill-stage-"); };
  Status st = Install();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(Contains(st.error().message(), "injected fault"));
  for (const auto& root : roots_) {
    EXPECT_EQ(Read(root.Path + "/demo-skill/SKILL.md"), "# Demo v1\n");
    EXPECT_TRUE(Leftovers(root.Path).empty());
  }
  ExpectRowsVersion("1.0.0");
}

TEST_F(InstallEngineTest, FailedCommitInSecondRootRollsBackTheFirst) {
  // Runs the same fault first with no earlier copy, then over an installed version 1, in one
  // fixture, so rows and files carry over between rounds.
  for (bool had_copy : {false, true}) {
    SCOPED_TRACE(had_copy);
    if (had_copy) {
      UsePackage("1.0.0", "# Demo v1\n");
      ASSERT_TRUE(Install().ok());
    }
    UsePackage("2.0.0", "# Demo v2\n");
    // Only the second root's stage-to-dest rename fails. Its backup rename goes through first, so
    // that backup has to be put back too.
    fs_.fail_rename = [&](const std::string& from, const std::string&) {
      return Contains(from, "/claude/.fernquill-stage-");
    };
    ASSERT_FALSE(Install().ok());
    fs_.fail_rename = nullptr;
    const std::string want = had_copy ? "# Demo v1\n" : "<missing>";
    for (const auto& root : roots_) {
      EXPECT_EQ(Read(root.Path + "/demo-skill/SKILL.md"), want);
      EXPECT_TRUE(Leftovers(root.Path).empty());
    }
    if (had_copy) ExpectRowsVersion("1.0.0");
    if (!had_copy) {
      EXPECT_TRUE(store_->Inventory()->empty());
    }
  }
}

TEST_F(InstallEngineTest, FailedHashAfterCommitRollsBackEveryRoot) {
  UsePackage("1.0.0", "# Demo v1\n");
  ASSERT_TRUE(Install().ok());
  UsePackage("2.0.0", "# Demo v2\n");
  const std::string victim = roots_[1].Path + "/demo-skill/SKILL.md";
  bool committed = false;
  // Never fails a rename; it only notes the moment the second root is committed.
  fs_.fail_rename = [&](const std::string&, const std::string& to) {
    if (to == roots_[1].Path + "/demo-skill") committed = true;
    return false;
  };
  // Arming after the commit lets the preparation hash of the old copy succeed, so the failure
  // lands in the record phase instead.
  fs_.fail_open = [&](const std::string& p) { return committed && p == victim; };
  Status st = Install();
  ASSERT_FALSE(st.ok());
  fs_.fail_open = nullptr;
  for (const auto& root : roots_) {
    EXPECT_EQ(Read(root.Path + "/demo-skill/SKILL.md"), "# Demo v1\n");
    EXPECT_TRUE(Leftovers(root.Path).empty());
  }
  ExpectRowsVersion("1.0.0");
  // No trash folder means no backup left its root before the rollback.
  EXPECT_FALSE(*PathExists(RealFS(), tmp_.path() + "/state/trash"));
}

TEST_F(InstallEngineTest, FailedTrashMoveIsOnlyAWarning) {
  UsePackage("1.0.0", "# Demo v1\n");
  ASSERT_TRUE(Install().ok());
  UsePackage("2.0.0", "# Demo v2\n");
  // Only the trash move's directory creation fails; the commit and the rows still go through.
  fs_.fail_mkdir = [&](const std::string& p) { return Contains(p, "/trash/replaced/"); };
  ASSERT_TRUE(Install().ok());
  EXPECT_TRUE(Contains(err_.str(), "warning: could not preserve replaced copy: "));
  ExpectRowsVersion("2.0.0");
  // The replaced copy stays beside the destination under its backup name.
  EXPECT_EQ(Leftovers(roots_[0].Path),
            std::vector<std::string>{"demo-skill.fernquill-backup-1765772691000000123"});
}

TEST(InstallParseTest, Arguments) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case errors[] = {
      {{}, "usage: fernquill install <id1> [id2 ...] --target <platform|all>"},
      {{"--force"}, "usage: fernquill install <id1> [id2 ...] --target <platform|all>"},
      {{"a", "--target"}, "--target requires a value"},
      {{"a", "--target=all"}, "unknown option --target=all"},
      {{"a", "-f"}, "unknown option -f"},
  };
  for (const auto& c : errors) EXPECT_EQ(ParseInstall(c.args).error().message(), c.error);
  // "-weird" is consumed as the value of the first --target and then overridden by "all". The
  // empty argument is kept as an ID.
  std::vector<std::string> args = {"--target", "-weird",   "a",   "",
                                   "--force",  "--target", "all", "b"};
  auto opts = ParseInstall(args);
  ASSERT_TRUE(opts.ok());
  EXPECT_EQ(opts->ids, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(opts->target, "all");
  EXPECT_TRUE(opts->force);
  EXPECT_FALSE(opts->accept_review_risk);
}

TEST(InstallParseTest, SafeName) {
  const std::pair<const char*, const char*> cases[] = {
      {"My Skill_Beta", "my-skill-beta"},
      {"--Hello, World!!", "hello-world"},
      {"  Été  ", "t"},
      {"日本語", ""},
      {"a\xff"
       "b",
       "a-b"},
      {"v2.0", "v2-0"},
  };
  // Covers accented letters and CJK text dropped as separators, an invalid byte becoming '-', and
  // a dot between digits.
  for (auto [in, want] : cases) EXPECT_EQ(SafeName(in), want) << in;
}

}  // namespace
}  // namespace fq::cli

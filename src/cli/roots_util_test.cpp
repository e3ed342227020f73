#include "cli/roots_util.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/path.h"
#include "base/testing.h"

namespace fq::cli {
namespace {

TEST(RootsUtilTest, AllRootsDetectedFirstThenStoredFirstPathWins) {
  TempDir dir;
  auto store = state::Store::Open(dir.path() + "/state");
  ASSERT_TRUE(store.ok());
  api::Client client = api::Client::New("");
  std::ostringstream out, err;
  App app{client, **store, out, err, "/h", "/h/Proj"};

  // One custom root at a detected path written in other case, one twice in other case,
  // one of its own.
  ASSERT_TRUE((*store)->AddRoot({0, "custom", "custom", "/H/.codex/./skills", true}).ok());
  ASSERT_TRUE((*store)->AddRoot({0, "custom", "custom", "/z/extra", true}).ok());
  ASSERT_TRUE((*store)->AddRoot({0, "Codex", "custom", "/Z/EXTRA", true}).ok());

  auto roots = AllRoots(app);
  ASSERT_TRUE(roots.ok());
  std::vector<std::string> got;
  for (const model::Root& r : *roots) {
    got.push_back(r.Platform + " " + r.Scope + " " + r.Path + (r.Custom ? " custom" : ""));
  }
  // The store lists by platform, scope, path: "Codex" sorts before "custom", so its row wins.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "claude project /h/Proj/.claude/skills",
                     "claude user /h/.claude/skills",
                     "codex project /h/Proj/.codex/skills",
                     "codex project-shared /h/Proj/.agents/skills",
                     "codex user /h/.codex/skills",
                     "codex user-shared /h/.agents/skills",
                     "workbuddy marketplace /h/.workbuddy/skills-marketplace/skills",
                     "workbuddy project /h/Proj/.workbuddy/skills",
                     "workbuddy user /h/.workbuddy/skills",
                     "Codex custom /Z/EXTRA custom",
                 }));
}

TEST(RootsUtilTest, SamePathAndNormalizedPath) {
  auto cwd = path::Abs(".");
  ASSERT_TRUE(cwd.ok());
  struct Case {
    std::string a, b;
    bool same;
  };
  const std::vector<Case> cases = {
      {"/Skills/Foo", "/skills/./foo/", true},
      {"/a/b/../c", "/a/c", true},
      {"/x/ÄRGER", "/x/ärger", true},  // beyond ASCII
      {"/x/ſ", "/x/S", true},          // simple folding: long s folds with s and S
      {"rel/dir", *cwd + "/REL/dir", true},
      {"/a/b", "/a/bc", false},
      {"/a/b", "/a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SamePath(c.a, c.b), c.same) << c.a << " vs " << c.b;

  EXPECT_EQ(NormalizedPath("/Skills//Foo/./Bar/.."), "/skills/foo");
  EXPECT_EQ(NormalizedPath("Rel/Ä"), "rel/ä");  // not made absolute
}

}  // namespace
}  // namespace fq::cli

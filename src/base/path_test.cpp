/*
 * Table tests for the lexical path functions: Clean on empty, root, collapsed and ".."-heavy
 * inputs; Join skipping empty parts; AbsFrom, Base, Dir and EscapesBase; and Rel for its successes
 * and both refusal cases.
 */
#include "base/path.h"

#include <gtest/gtest.h>

namespace fq::path {
namespace {

TEST(PathTest, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},
      {".", "."},
      {"a/./b//c/", "a/b/c"},
      {"/../a", "/a"},
      {"a/../..", ".."},
      {"a/..", "."},
      {"//x", "/x"},
      {"../../a/b/../c", "../../a/c"},
      {"/", "/"},
      {"a/b/../../../c", "../c"},
  };
  // The input is streamed after a failure, so a mismatch names the case that failed.
  for (auto [in, want] : cases) EXPECT_EQ(Clean(in), want) << in;
}

TEST(PathTest, JoinAbsBase) {
  EXPECT_EQ(Join("a", "", "b"), "a/b");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("/r", "../x"), "/x");
  EXPECT_EQ(AbsFrom("/w", "rel/./p"), "/w/rel/p");
  EXPECT_EQ(AbsFrom("/w", "/abs//p/"), "/abs/p");
  EXPECT_EQ(Base("/a/b/"), "b");
  EXPECT_EQ(Dir("/a/b"), "/a");
  EXPECT_TRUE(EscapesBase(".."));
  EXPECT_TRUE(EscapesBase("../x"));
  EXPECT_FALSE(EscapesBase("..x"));
}

TEST(PathTest, Rel) {
  struct Case {
    const char *base, *target, *want;
  };
  const Case cases[] = {
      {"/a/b", "/a/b/c/d", "c/d"}, {"/a/b", "/a/x", "../x"}, {"/a/b", "/a/b", "."},
      {"/a", "/", ".."},           {"a", "b/c", "../b/c"},   {"/state", "/state/trash", "trash"},
  };
  for (const auto& c : cases) {
    auto r = Rel(c.base, c.target);
    ASSERT_TRUE(r.ok()) << c.base << " " << c.target;
    EXPECT_EQ(*r, c.want);
  }
  // The first call mixes a rooted base with a relative target; the second has ".." as the first
  // differing base element.
  EXPECT_FALSE(Rel("/a", "b").ok());
  EXPECT_FALSE(Rel("..", "a").ok());
}

}  // namespace
}  // namespace fq::path

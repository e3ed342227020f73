#include "install/package_identity.h"

#include <gtest/gtest.h>

namespace fq::install {
namespace {

// Expected digests are SHA-256 of the JSON texts in the comments, computed independently.
TEST(PackageIdentityTest, ManifestAndSortedOrder) {
  model::Manifest m;
  m.SkillID = "s\u2028x";
  m.SourceCommit = "c1";
  m.Files = {{"b.md", "ABCDEF", 1, ""}, {"a<&>.md", "0123", 2, ""}, {"B.md", "ff", 3, ""}};
  // {"skillId":"s\u2028x","sourceCommit":"c1","files":[["b.md","abcdef"],
  //  ["a\u003c\u0026\u003e.md","0123"],["B.md","ff"]]}
  EXPECT_EQ(PackageIdentity(m, false),
            "9b087febc99ef59bcd61a222f93e5ef771656db746a277aa6d21bcd399255f90");
  // The same with the files ordered by path bytes: B.md, a<&>.md, b.md.
  EXPECT_EQ(PackageIdentity(m, true),
            "884bcdda41aaa1b511ccb2ac31c83a6ad19549825f7330e36eeec01c66dcc7e2");
  // The manifest itself is left as it was.
  EXPECT_EQ(m.Files[0].Path, "b.md");
  EXPECT_EQ(m.Files[0].SHA256, "ABCDEF");
}

TEST(PackageIdentityTest, EmptyFileListIsAnEmptyArray) {
  model::Manifest m;
  m.SkillID = "e";
  // {"skillId":"e","sourceCommit":"","files":[]}
  EXPECT_EQ(PackageIdentity(m, true),
            "e5d8aff691c042e277d915ee5612c82efc04dd4eac526b61f44e6e67c483c24a");
}

}  // namespace
}  // namespace fq::install

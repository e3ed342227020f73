/*
 * Tests the file-system helpers against the real file system inside temporary directories, along
 * with the SHA-256 and error-wrapping helpers they rely on. Each test builds its tree with
 * WriteTestFile and symlink, then checks order, contents, modes and error kinds through the
 * FileSystem interface.
 */
#include "base/fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/path.h"
#include "base/sha256.h"
#include "base/testing.h"

namespace fq {
namespace {

// The two Update calls must hash as one stream "abc", and the empty input is checked through the
// one-shot helper.
TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 h;
  h.Update("a");
  h.Update("bc");
  EXPECT_EQ(h.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Byte order puts "B" (0x42) before "a" (0x61) and "b.txt". The link to "a" is reported once as
// "link@" and nothing below it is listed, which shows it was not followed.
TEST(WalkTest, ByteOrderRootFirstLinksNotFollowed) {
  TempDir dir;
  WriteTestFile(dir.path() + "/b.txt", "b");
  WriteTestFile(dir.path() + "/a/z.txt", "z");
  WriteTestFile(dir.path() + "/B", "B");
  ASSERT_EQ(symlink("a", (dir.path() + "/link").c_str()), 0);
  std::vector<std::string> seen;
  ASSERT_TRUE(Walk(RealFS(), dir.path(), [&](const WalkEntry& e) {
                seen.push_back(e.rel + (e.type == FileType::kSymlink ? "@" : ""));
                return Ok();
              }).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{".", "B", "a", "a/z.txt", "b.txt", "link@"}));
  // A missing root fails with kNotExist instead of giving an empty walk.
  EXPECT_TRUE(Walk(RealFS(), dir.path() + "/missing", [](const WalkEntry&) { return Ok(); })
                  .error()
                  .Is(ErrorKind::kNotExist));
}

TEST(FileTest, HashAtomicWriteAndExistence) {
  TempDir dir;
  // 3 << 20 is 3 MiB, and the streamed hash must equal hashing the whole content in memory.
  std::string big(3 << 20, 'x');
  WriteTestFile(dir.path() + "/big", big);
  EXPECT_EQ(*HashFile(RealFS(), dir.path() + "/big"), Sha256Hex(big));

  const std::string target = dir.path() + "/out.json";
  ASSERT_TRUE(WriteFileAtomic(RealFS(), target, "one", 0644, ".fernquill-json-").ok());
  // The second write replaces an existing file, and the mode must still be 0644 after the rename.
  ASSERT_TRUE(WriteFileAtomic(RealFS(), target, "two", 0644, ".fernquill-json-").ok());
  EXPECT_EQ(*ReadFile(RealFS(), target), "two");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // A failed write leaves the earlier file and no temporary file.
  EXPECT_FALSE(
      WriteFileAtomic(RealFS(), dir.path() + "/nodir/x", "y", 0644, ".fernquill-json-").ok());
  // Scans for any leftover temporary name, including ones from the two successful writes above.
  auto entries = RealFS().ReadDir(dir.path());
  for (const auto& e : *entries) EXPECT_EQ(e.name.find(".fernquill-json-"), std::string::npos);

  // An existing file reads as true and a missing name as false, both without error.
  EXPECT_TRUE(*PathExists(RealFS(), target));
  EXPECT_FALSE(*PathExists(RealFS(), dir.path() + "/nope"));
  WriteTestFile(dir.path() + "/file", "f");
  EXPECT_FALSE(PathExists(RealFS(), dir.path() + "/file/below").ok());  // ENOTDIR is an error
}

TEST(FileTest, MkdirAllAndRemoveAll) {
  TempDir dir;
  const std::string deep = dir.path() + "/a/b/c";
  ASSERT_TRUE(RealFS().MkdirAll(deep, 0700).ok());
  // A second MkdirAll on the existing tree must succeed.
  ASSERT_TRUE(RealFS().MkdirAll(deep, 0700).ok());
  WriteTestFile(deep + "/f", "x");
  // The link to "/" checks that RemoveAll deletes the link itself, since following it would reach
  // the whole root file system.
  ASSERT_EQ(symlink("/", (deep + "/root-link").c_str()), 0);
  ASSERT_TRUE(RealFS().RemoveAll(dir.path() + "/a").ok());
  EXPECT_FALSE(*PathExists(RealFS(), dir.path() + "/a"));
  // Removing the now-missing tree again is no error.
  EXPECT_TRUE(RealFS().RemoveAll(dir.path() + "/a").ok());
  WriteTestFile(dir.path() + "/file", "f");
  // An existing regular file at the path is not accepted as a directory.
  EXPECT_FALSE(RealFS().MkdirAll(dir.path() + "/file", 0700).ok());
}

}  // namespace
}  // namespace fq

namespace fq {
namespace {

TEST(ErrorTest, WrapKeepsCauseAndKind) {
  Error base = SysError("open", "/x", ENOENT);
  // Each Wrap prefixes "name: " to the message. Is still finds the kind of the innermost error,
  // and cause() steps exactly one level down.
  Error wrapped = Error::Wrap("outer", Error::Wrap("inner", base));
  EXPECT_EQ(wrapped.message(), "outer: inner: open /x: no such file or directory");
  EXPECT_TRUE(wrapped.Is(ErrorKind::kNotExist));
  EXPECT_FALSE(wrapped.Is(ErrorKind::kNotFound));
  ASSERT_NE(wrapped.cause(), nullptr);
  EXPECT_EQ(wrapped.cause()->message(), "inner: open /x: no such file or directory");
  // A Result can be built straight from an Error.
  Result<int> r = Error("bad", ErrorKind::kNotFound);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.error().Is(ErrorKind::kNotFound));
}

}  // namespace
}  // namespace fq

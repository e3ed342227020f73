// Control and fixture digests over real directory trees.
#include "lab/digests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "base/sha256.h"
#include "base/testing.h"

namespace fq::lab {
namespace {

// The value HashDigests gives for an empty list, as the first assertion of the next test checks.
constexpr const char* kEmptyHash =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(HashDigestsTest, FieldsAreNulSeparated) {
  EXPECT_EQ(HashDigests({}), kEmptyHash);
  FileDigest d{"tests/a.py", std::string(64, 'a'), 12};
  // The expected input is built by hand: the path, NUL, 64 'a' characters, NUL, the size "12",
  // NUL. The explicit lengths keep the embedded NULs in the strings.
  EXPECT_EQ(HashDigests({d}), Sha256Hex(std::string("tests/a.py\0", 11) + std::string(64, 'a') +
                                        std::string("\0"
                                                    "12\0",
                                                    4)));
  // Order matters: the list is hashed as given.
  FileDigest e{"tests/b.py", std::string(64, 'b'), 1};
  // HashDigests does not sort its input, so swapping two entries changes the hash.
  EXPECT_NE(HashDigests({d, e}), HashDigests({e, d}));
}

// Both "tests/a.py" and "tests/B.py" are control files, and so is "Tests/x.py", because matching
// ignores case. "docs/conftest.py" counts by its file name. "sub/pytest.ini" is not at the root,
// and "cases.json" and "solution/app.py" are not control files either.
TEST(ControlSnapshotTest, ByteOrderCaseAndWhatCounts) {
  TempDir dir;
  WriteTestFile(dir.path() + "/pyproject.toml", "[project]\n");
  WriteTestFile(dir.path() + "/tests/a.py", "a");
  WriteTestFile(dir.path() + "/tests/B.py", "bb");
  WriteTestFile(dir.path() + "/Tests/x.py", "x");
  WriteTestFile(dir.path() + "/tests/data/cases.json", "{}");
  WriteTestFile(dir.path() + "/docs/conftest.py", "");
  WriteTestFile(dir.path() + "/sub/pytest.ini", "");
  WriteTestFile(dir.path() + "/solution/app.py", "");
  auto snap = TakeControlSnapshot(RealFS(), dir.path());
  ASSERT_TRUE(snap.ok()) << snap.error().message();
  std::vector<std::string> paths;
  for (const auto& f : snap->files) paths.push_back(f.Path);
  // The order is byte order: 'T' < 'd' < 'p' < 't', and inside tests/ 'B' < 'a'.
  EXPECT_EQ(paths, (std::vector<std::string>{"Tests/x.py", "docs/conftest.py", "pyproject.toml",
                                             "tests/B.py", "tests/a.py"}));
  // Index 3 is "tests/B.py", whose content "bb" gives size 2.
  EXPECT_EQ(snap->files[3].Size, 2);
  EXPECT_EQ(snap->files[3].SHA256, Sha256Hex("bb"));
  EXPECT_EQ(snap->hash, HashDigests(snap->files));
}

// The link sits under .venv and is not a control file, yet it still fails the snapshot because
// every entry of the walk is type-checked.
TEST(ControlSnapshotTest, LinksAndSpecialFilesAnywhereFail) {
  TempDir dir;
  WriteTestFile(dir.path() + "/tests/test_a.py", "");
  WriteTestFile(dir.path() + "/.venv/lib/site.py", "");
  ASSERT_EQ(symlink("/usr/bin/python3", (dir.path() + "/.venv/bin-python").c_str()), 0);
  auto snap = TakeControlSnapshot(RealFS(), dir.path());
  ASSERT_FALSE(snap.ok());
  EXPECT_EQ(snap.error().message(), "symbolic link blocked: " + dir.path() + "/.venv/bin-python");

  TempDir other;
  WriteTestFile(other.path() + "/tests/test_a.py", "");
  // A FIFO is neither a link, a directory nor a regular file, so it gets the unsupported-type
  // error.
  ASSERT_EQ(mkfifo((other.path() + "/pipe").c_str(), 0600), 0);
  EXPECT_EQ(TakeControlSnapshot(RealFS(), other.path()).error().message(),
            "unsupported file type: " + other.path() + "/pipe");

  // The base itself may not be a link either.
  TempDir linked;
  ASSERT_EQ(symlink(other.path().c_str(), (linked.path() + "/lab").c_str()), 0);
  EXPECT_EQ(TakeControlSnapshot(RealFS(), linked.path() + "/lab").error().message(),
            "symbolic link blocked: " + linked.path() + "/lab");
  // A base that does not exist yields the file system's not-exist error, not an empty snapshot.
  EXPECT_TRUE(
      TakeControlSnapshot(RealFS(), linked.path() + "/missing").error().Is(ErrorKind::kNotExist));
}

TEST(VerifyControlFilesTest, AnyChangeToAControlFileIsRefused) {
  TempDir dir;
  const std::string root = dir.path();
  auto reset = [&] {
    WriteTestFile(root + "/pyproject.toml", "[project]\n");
    WriteTestFile(root + "/tests/test_a.py", "def test(): pass\n");
  };
  reset();
  Metadata m;
  auto snap = TakeControlSnapshot(RealFS(), root);
  m.ControlFiles = snap->files;
  m.TestSuiteHash = snap->hash;
  ASSERT_TRUE(VerifyControlFiles(RealFS(), root, m).ok());

  // Changes outside the controls do not matter.
  WriteTestFile(root + "/solution/app.py", "x = 1\n");
  WriteTestFile(root + "/scenario-packs/p/cases.json", "[]\n");
  EXPECT_TRUE(VerifyControlFiles(RealFS(), root, m).ok());

  // The cases are an edit, a new conftest.py in any folder, a config edit, a deletion and a
  // rename; each one alters the control list or a digest.
  const std::vector<std::function<void()>> changes = {
      [&] { WriteTestFile(root + "/tests/test_a.py", "def test(): assert 0\n"); },
      [&] { WriteTestFile(root + "/starter/conftest.py", ""); },
      [&] { WriteTestFile(root + "/pyproject.toml", "[project]\nx=1\n"); },
      [&] { unlink((root + "/tests/test_a.py").c_str()); },
      [&] { rename((root + "/tests/test_a.py").c_str(), (root + "/tests/test_b.py").c_str()); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    auto st = VerifyControlFiles(RealFS(), root, m);
    ASSERT_FALSE(st.ok()) << i;
    EXPECT_EQ(st.error().message(),
              "official test controls changed; reinitialize the lab before running it");
    // The cleanup removes files some cases create and restores the originals, so every case starts
    // from the recorded state; unlinking a file that is not there is harmless.
    unlink((root + "/starter/conftest.py").c_str());
    unlink((root + "/tests/test_b.py").c_str());
    reset();
    ASSERT_TRUE(VerifyControlFiles(RealFS(), root, m).ok()) << i;
  }
}

TEST(FixtureHashTest, ScenarioPacksFolder) {
  TempDir dir;
  EXPECT_EQ(*FixtureHash(RealFS(), dir.path()), kEmptyHash);
  // A regular file named scenario-packs is treated like a missing folder and hashes as the empty
  // list.
  WriteTestFile(dir.path() + "/scenario-packs", "not a folder");
  EXPECT_EQ(*FixtureHash(RealFS(), dir.path()), kEmptyHash);
  unlink((dir.path() + "/scenario-packs").c_str());
  ASSERT_EQ(mkdir((dir.path() + "/scenario-packs").c_str(), 0755), 0);
  EXPECT_EQ(*FixtureHash(RealFS(), dir.path()), kEmptyHash);

  WriteTestFile(dir.path() + "/scenario-packs/pack-1/cases.json", "[1]");
  // Paths are recorded relative to scenario-packs, so the entry is "pack-1/cases.json" with size
  // 3.
  EXPECT_EQ(*FixtureHash(RealFS(), dir.path()),
            HashDigests({{"pack-1/cases.json", Sha256Hex("[1]"), 3}}));
}

TEST(DigestFileTest, RegularFilesOnly) {
  TempDir dir;
  WriteTestFile(dir.path() + "/f", "hello");
  // The given relative path has a backslash, and it is stored with "/".
  auto d = DigestFile(RealFS(), dir.path() + "/f", "a\\b/f");
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(*d, (FileDigest{"a/b/f", Sha256Hex("hello"), 5}));
  ASSERT_EQ(symlink("f", (dir.path() + "/l").c_str()), 0);
  EXPECT_EQ(DigestFile(RealFS(), dir.path() + "/l", "l").error().message(),
            "evidence path is not a regular file: " + dir.path() + "/l");
  // A directory is refused with the same message a link gets.
  EXPECT_EQ(DigestFile(RealFS(), dir.path(), "d").error().message(),
            "evidence path is not a regular file: " + dir.path());
  EXPECT_TRUE(DigestFile(RealFS(), dir.path() + "/none", "x").error().Is(ErrorKind::kNotExist));
}

}  // namespace
}  // namespace fq::lab

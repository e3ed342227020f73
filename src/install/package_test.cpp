/*
 * Tests package opening, identity forms, path and media-type rules, binary sniffing and verified
 * extraction. ManifestFor builds a consistent manifest from path and content pairs, with digests,
 * sizes, total and a sorted-order identity. Most cases change one field or build an archive with
 * BuildZip. They then compare the message that Extract returns after opening the bytes and
 * extracting into a stage folder under a temporary directory.
 */
#include "install/package.h"

#include <gtest/gtest.h>

#include "base/sha256.h"
#include "base/testing.h"
#include "install/package_identity.h"
#include "install/zip_testing.h"

namespace fq::install {
namespace {

using testing::BuildZip;
using testing::ZipEntry;

model::Manifest ManifestFor(const std::vector<std::pair<std::string, std::string>>& files) {
  model::Manifest m;
  m.SchemaVersion = 1;
  m.SkillID = "demo";
  m.Version = "1.0.0";
  m.SourceCommit = "abc123";
  for (const auto& [p, data] : files) {
    m.Files.push_back({p, Sha256Hex(data), static_cast<int64_t>(data.size()), ""});
    m.TotalBytes += static_cast<int64_t>(data.size());
  }
  // The identity is computed last so it covers every file. Cases that change paths or the file
  // list recompute it, so the check they target is the one that fails.
  m.PackageSHA256 = PackageIdentity(m, true);
  return m;
}

struct Outcome {
  Status status;
  std::string dest;
};

Status Extract(const TempDir& tmp, const std::string& zip, const model::Manifest& m) {
  auto pkg = OpenPackage(zip);
  // An opening error is returned as it came, so a bad archive reaches the caller like any
  // extraction failure.
  if (!pkg.ok()) return pkg.error();
  return ExtractVerified(RealFS(), **pkg, tmp.path() + "/stage", m);
}

std::string Message(const Status& st) {
  return st.ok() ? "ok" : st.error().message();
}

TEST(PackageTest, ExtractsVerifiedFilesAndManifest) {
  TempDir tmp;
  auto m = ManifestFor({{"SKILL.md", "# Demo\n"}, {"scripts/run.py", "print('hi')\n"}});
  // A declared media type must match the one its extension gives, here text/markdown.
  m.Files[0].MediaType = "text/markdown";
  m.PackageSHA256 = PackageIdentity(m, true);
  std::string zip = BuildZip({{"SKILL.md", "# Demo\n"},
                              {"scripts/run.py", "print('hi')\n"},
                              {"fernquill-manifest.json", "{ignored"}});
  ASSERT_EQ(Message(Extract(tmp, zip, m)), "ok");
  EXPECT_EQ(*ReadFile(RealFS(), tmp.path() + "/stage/scripts/run.py"), "print('hi')\n");
  std::string written = *ReadFile(RealFS(), tmp.path() + "/stage/.fernquill-manifest.json");
  EXPECT_EQ(written.substr(0, 44), "{\n  \"schemaVersion\": 1,\n  \"skillId\": \"demo\",");
  EXPECT_NE(written.find("      \"path\": \"SKILL.md\",\n      \"sha256\": "), std::string::npos);
  EXPECT_EQ(written.back(), '\n');
  // The archive's manifest copy is not extracted; only the installed name is written.
  EXPECT_FALSE(*PathExists(RealFS(), tmp.path() + "/stage/fernquill-manifest.json"));
}

TEST(PackageTest, IdentityForms) {
  auto one = ManifestFor({{"SKILL.md", "x"}});
  EXPECT_TRUE(VerifyManifestIdentity(one).ok());
  // The single-file form "skillId:sourceCommit:sha" is accepted.
  one.PackageSHA256 = Sha256Hex("demo:abc123:" + one.Files[0].SHA256);
  EXPECT_TRUE(VerifyManifestIdentity(one).ok());
  // Upper-case hex still passes because the comparison folds case.
  for (char& c : one.PackageSHA256) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(VerifyManifestIdentity(one).ok());
  one.PackageSHA256.pop_back();
  // Sixty-three characters fail the length check before any comparison.
  EXPECT_EQ(Message(VerifyManifestIdentity(one)), "invalid package identity");

  auto two = ManifestFor({{"b.md", "b"}, {"a.md", "a"}});
  EXPECT_TRUE(VerifyManifestIdentity(two).ok());  // sorted form
  two.PackageSHA256 = PackageIdentity(two, false);
  EXPECT_TRUE(VerifyManifestIdentity(two).ok());  // manifest order
  two.PackageSHA256 = Sha256Hex("demo:abc123:" + two.Files[0].SHA256);
  // The single-file form is not accepted for a manifest with two files.
  EXPECT_EQ(Message(VerifyManifestIdentity(two)), "package identity mismatch");
}

TEST(PackageTest, IdentityEscapesLikeTheCatalog) {
  model::Manifest m;
  m.SkillID = "a<b>&\xe2\x80\xa8";
  m.SourceCommit = "c";
  m.Files.push_back({"p", "ABC", 1, ""});
  EXPECT_EQ(PackageIdentity(m, false),
            Sha256Hex("{\"skillId\":\"a\\u003cb\\u003e\\u0026\\u2028\",\"sourceCommit\":\"c\","
                      "\"files\":[[\"p\",\"abc\"]]}"));
  m.Files.clear();
  EXPECT_EQ(PackageIdentity(m, true),
            Sha256Hex("{\"skillId\":\"a\\u003cb\\u003e\\u0026\\u2028\",\"sourceCommit\":\"c\","
                      "\"files\":[]}"));
}

TEST(PackageTest, PathAndMediaTypeRules) {
  for (const char* bad :
       {"", "/etc/x.md", "C:x.md", "../x.md", "a/../../x.md", ".", "a/..", "..\\x.md"}) {
    EXPECT_FALSE(SafeRelative(bad).ok()) << bad;
  }
  EXPECT_EQ(Message(SafeRelative("a\\..\\..\\x").error()), "unsafe path \"a/../../x\"");
  // Backslashes, "." steps and doubled slashes are normalised away.
  EXPECT_EQ(*SafeRelative("a\\.\\b//c.md"), "a/b/c.md");
  const std::pair<const char*, const char*> types[] = {
      {"LICENSE", "text/plain"},
      {"docs/AUTHORS", "text/plain"},
      {"Makefile", ""},
      {"README", ""},
      {".gitignore", ""},
      {"x.PY", "text/x-python"},
      {"LICENSE.md", "text/markdown"},
      {"a.svg", "image/svg+xml"},
      {"a.exe", ""},
  };
  for (auto [p, want] : types) EXPECT_EQ(ExpectedMediaType(p), want) << p;
}

TEST(PackageTest, BinarySniffing) {
  EXPECT_FALSE(IsLikelyBinary("plain text \xc3\xa9"));
  EXPECT_TRUE(IsLikelyBinary(std::string("a\0b", 3)));
  EXPECT_TRUE(IsLikelyBinary("bad \xff byte"));
  // Two lead bytes at the very end of the data cannot be completed, so they count as binary.
  EXPECT_TRUE(IsLikelyBinary("cut at end \xe2\x80"));
  std::string late_zero(kBinarySniffBytes, 'a');
  late_zero += '\0';
  // The zero byte sits just past the window and goes unseen.
  EXPECT_FALSE(IsLikelyBinary(late_zero));
  // A valid three-byte character straddling the window's end is text.
  std::string straddle(kBinarySniffBytes - 1, 'a');
  straddle += "\xe2\x80\xa6 more";
  EXPECT_FALSE(IsLikelyBinary(straddle));
  std::string broken(kBinarySniffBytes - 1, 'a');
  broken += "\xe2\x80zz";
  // Here the three bytes fail to decode even from the full data, so the window cut does not excuse
  // them.
  EXPECT_TRUE(IsLikelyBinary(broken));
}

TEST(PackageTest, ManifestChecks) {
  TempDir tmp;
  std::string zip = BuildZip({{"SKILL.md", "x"}});
  struct Case {
    std::function<void(model::Manifest&)> edit;
    std::string want;
  };
  const Case cases[] = {
      {[](auto& m) { m.SchemaVersion = 2; }, "unsupported manifest schema 2"},
      {[](auto& m) {
         m.Files.clear();
         m.PackageSHA256 = PackageIdentity(m, true);
       },
       "manifest file count outside 1..100"},
      {[](auto& m) {
         // 101 copies exceed the limit of 100; recomputing the identity makes the count check, not
         // the identity check, the one that fails.
         m.Files.assign(101, m.Files[0]);
         m.PackageSHA256 = PackageIdentity(m, true);
       },
       "manifest file count outside 1..100"},
      {[](auto& m) { m.TotalBytes = 5242881; }, "manifest exceeds 5 MiB expanded limit"},
      {[](auto& m) { m.Files[0].Size = -1; }, "negative size for SKILL.md"},
      {[](auto& m) { m.Files[0].MediaType = "text/plain"; },
       "unsupported package type for SKILL.md"},
      {[](auto& m) {
         m.Files.push_back(m.Files[0]);
         // "skill.MD" folds to the same key as "SKILL.md".
         m.Files[1].Path = "skill.MD";
         m.PackageSHA256 = PackageIdentity(m, true);
       },
       "duplicate manifest path skill.MD"},
      {[](auto& m) {
         m.Files[0].Path = "Makefile";
         m.PackageSHA256 = PackageIdentity(m, true);
       },
       "unsupported package type for Makefile"},
      {[](auto& m) {
         m.Files[0].Path = "../SKILL.md";
         m.PackageSHA256 = PackageIdentity(m, true);
       },
       "unsafe path \"../SKILL.md\""},
      {[](auto& m) { m.TotalBytes = 2; }, "manifest totalBytes mismatch"},
  };
  for (const auto& c : cases) {
    auto m = ManifestFor({{"SKILL.md", "x"}});
    c.edit(m);
    EXPECT_EQ(Message(Extract(tmp, zip, m)), c.want);
  }
  auto full = ManifestFor({{"SKILL.md", "x"}});
  full.TotalBytes = 5242880;  // at the limit: passes the manifest check, fails the sum
  EXPECT_EQ(Message(Extract(tmp, zip, full)), "manifest totalBytes mismatch");
}

TEST(PackageTest, HostileArchives) {
  auto m = ManifestFor({{"SKILL.md", "x"}, {"docs/a.md", "a"}});
  const std::string skill = "x";
  struct Case {
    std::vector<ZipEntry> entries;
    std::string want;
  };
  const Case cases[] = {
      {{{"../evil.md", "x"}}, "unsafe path \"../evil.md\""},
      {{{"/abs.md", "x"}}, "unsafe path \"/abs.md\""},
      {{{"SKILL.md", skill}, {"extra.md", "e"}}, "ZIP contains unlisted file extra.md"},
      {{{".fernquill-manifest.json", "{}"}}, "ZIP contains unlisted file .fernquill-manifest.json"},
      {{{"docs/fernquill-manifest.json", "{}"}},
       "ZIP contains unlisted file docs/fernquill-manifest.json"},
      {{{"SKILL.md", "/etc/passwd", 0120777}}, "symbolic link blocked: SKILL.md"},
      {{{"SKILL.md", "", 0010644}}, "unsupported ZIP entry: SKILL.md"},
      {{{"SKILL.md", skill}, {"skill.md", skill}}, "duplicate ZIP entry skill.md"},
      {{{"SKILL.md", "xy"}, {"docs/a.md", "a"}}, "size mismatch for SKILL.md"},
      {{{"SKILL.md", "y"}, {"docs/a.md", "a"}}, "SHA-256 mismatch for SKILL.md"},
      {{{"SKILL.md", skill}, {"docs/a.md/", ""}}, "manifest file missing from ZIP: docs/a.md"},
      {{{"SKILL.md", skill}}, "manifest file missing from ZIP: docs/a.md"},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    EXPECT_EQ(Message(Extract(tmp, BuildZip(c.entries), m)), c.want);
    // Nothing lands outside the staging directory.
    EXPECT_FALSE(*PathExists(RealFS(), tmp.path() + "/evil.md"));
  }
  TempDir tmp;
  auto bin = ManifestFor({{"SKILL.md", std::string("a\0b", 3)}});
  // The manifest is built from the same bytes, so size and digest match and only the content sniff
  // fails.
  EXPECT_EQ(Message(Extract(tmp, BuildZip({{"SKILL.md", std::string("a\0b", 3)}}), bin)),
            "binary package entry blocked: SKILL.md");
  // Only the prefix is checked, since the rest of the message comes from libzip.
  EXPECT_EQ(Message(OpenPackage("not a zip").error()).rfind("invalid ZIP package: ", 0), 0u);
}

TEST(PackageTest, CorruptDataFailsTheChecksum) {
  TempDir tmp;
  const std::string data = "hello, checksum";
  auto m = ManifestFor({{"SKILL.md", data}});
  std::string zip = BuildZip({{"SKILL.md", data, 0, true}});
  size_t at = zip.find(data);
  ASSERT_NE(at, std::string::npos);
  zip[at] = 'j';  // same size, different bytes: only the CRC can tell
  Status st = Extract(tmp, zip, m);
  ASSERT_FALSE(st.ok());
  // The failure comes while the entry is read, before the SHA-256 comparison, so the message
  // carries libzip's CRC error.
  EXPECT_NE(Message(st).find("CRC"), std::string::npos) << Message(st);
}

}  // namespace
}  // namespace fq::install

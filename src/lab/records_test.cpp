// The written JSON form of lab records and the validation of the metadata file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "base/path.h"
#include "base/testing.h"
#include "base/text.h"
#include "lab/metadata.h"
#include "lab/records.h"

namespace fq::lab {
namespace {

// Pins the exact bytes of an encoded verification, then writes those bytes to disk and decodes
// them back.
TEST(WrittenFormTest, VerificationBytes) {
  Verification v;
  v.SchemaVersion = 2;
  v.ModuleID = "diagnostic";
  v.LabVersion = "sha256:ab";
  v.ArchiveSHA256 = "ab";
  v.Status = "failed";
  v.GeneratedAt = "2024-05-01T10:00:00Z";
  v.Command = {"python", "-m"};
  v.ExitCode = -1;
  v.TestSuiteHash = "t";
  v.FixtureHash = "f";
  // The detail mixes characters that the writer escapes with an incomplete multi-byte sequence at
  // its end.
  v.Tests = {{"a::b", "a::b", "failed", "x<y>&z\xe2\x80\xa8 cut\xe4\xbd"},
             {"p", "p", "passed", ""}};
  EXPECT_EQ(EncodeVerification(v),
            "{\n"
            "  \"schemaVersion\": 2,\n"
            "  \"moduleId\": \"diagnostic\",\n"
            "  \"labVersion\": \"sha256:ab\",\n"
            "  \"archiveSha256\": \"ab\",\n"
            "  \"status\": \"failed\",\n"
            "  \"generatedAt\": \"2024-05-01T10:00:00Z\",\n"
            "  \"command\": [\n"
            "    \"python\",\n"
            "    \"-m\"\n"
            "  ],\n"
            "  \"exitCode\": -1,\n"
            "  \"testSuiteHash\": \"t\",\n"
            "  \"fixtureHash\": \"f\",\n"
            "  \"artifactManifest\": null,\n"
            "  \"tests\": [\n"
            "    {\n"
            "      \"id\": \"a::b\",\n"
            "      \"name\": \"a::b\",\n"
            "      \"status\": \"failed\",\n"
            "      \"detail\": \"x\\u003cy\\u003e\\u0026z\\u2028 cut\\ufffd\\ufffd\"\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"p\",\n"
            "      \"name\": \"p\",\n"
            "      \"status\": \"passed\"\n"
            "    }\n"
            "  ],\n"
            "  \"uploadsRequired\": false\n"
            "}");

  // Written through a temporary file into a directory that does not exist yet.
  TempDir dir;
  // The evidence directory does not exist yet; WriteJSONAtomic creates it.
  const std::string target = dir.path() + "/evidence/verification.json";
  ASSERT_TRUE(WriteJSONAtomic(RealFS(), target, EncodeVerification(v)).ok());
  EXPECT_EQ(*ReadFile(RealFS(), target), EncodeVerification(v) + "\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  // The file mode is checked after masking off the file-type bits.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto entries = RealFS().ReadDir(dir.path() + "/evidence");
  // Exactly one entry shows that the temporary file was renamed onto the target and not left
  // beside it.
  ASSERT_EQ(entries->size(), 1u);

  auto back = DecodeVerification(*ParseFirstJson(EncodeVerification(v)));
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(back->Tests.size(), 2u);
  // The escapes decode back to the original characters, but each cut byte stays a U+FFFD
  // replacement character, so invalid text does not survive the round trip unchanged.
  EXPECT_EQ(back->Tests[0].Detail, "x<y>&z\xe2\x80\xa8 cut\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_TRUE(back->ArtifactManifest.empty());
}

// A metadata record that passes every LoadMetadata check; each case below edits its JSON form.
Metadata ValidMetadata() {
  Metadata m;
  m.SchemaVersion = 1;
  m.Kind = "fernquill-official-lab";
  m.ModuleID = "engineering-foundations";
  m.ModuleNumber = 3;
  m.ArchiveSHA256 = std::string(64, 'c');
  m.LabVersion = "sha256:" + m.ArchiveSHA256;
  m.SourceURL = "http://127.0.0.1:8080/fernquill/labs/engineering-foundations.zip";
  m.InitializedAt = "2024-05-01T10:00:00.5Z";
  m.TestCommand = kTestCommand;
  m.ControlFiles = {{"tests/test_a.py", std::string(64, 'd'), 10}};
  m.TestSuiteHash = std::string(64, 'e');
  m.OfficialFixtureHash = std::string(64, 'f');
  return m;
}

TEST(LoadMetadataTest, ValidationStepsInOrder) {
  TempDir dir;
  const std::string file = path::Join(dir.path(), ".fernquill-lab.json");
  // A missing file fails at the read step, and the message carries the open error text.
  EXPECT_EQ(LoadMetadata(RealFS(), dir.path()).error().message(),
            "read official lab metadata: open " + file + ": no such file or directory");

  const std::string valid = EncodeMetadata(ValidMetadata());
  EXPECT_EQ(valid.find("skillId"), std::string::npos);
  // The valid record has no skill, so its key is absent. Text after the first JSON value is not
  // read.
  WriteTestFile(file, valid + "\ntrailing text is not read");
  auto loaded = LoadMetadata(RealFS(), dir.path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().message();
  EXPECT_EQ(loaded->ControlFiles, ValidMetadata().ControlFiles);
  EXPECT_EQ(loaded->SourceURL, ValidMetadata().SourceURL);

  struct Case {
    std::function<void(Json&)> edit;
    std::string message;
  };
  // Each case pairs one edit with the exact message expected. Decode errors carry the "invalid
  // official lab metadata: json:" prefix, and the rest come from later validation checks.
  const std::vector<Case> cases = {
      {[](Json& j) { j["extra"] = 1; },
       "invalid official lab metadata: json: unknown field \"extra\""},
      {[](Json& j) { j["controlFiles"][0]["mode"] = 1; },
       "invalid official lab metadata: json: unknown field \"mode\""},
      {[](Json& j) { j["moduleNumber"] = "3"; },
       "invalid official lab metadata: json: cannot unmarshal string into field "
       "lab.Metadata.moduleNumber of type int64"},
      {[](Json& j) { j["moduleId"] = "3"; }, "invalid module ID in official lab metadata"},
      {[](Json& j) { j["moduleId"] = "Engineering-Foundations"; },
       "invalid module ID in official lab metadata"},
      {[](Json& j) { j["schemaVersion"] = 2; }, "unsupported or non-official lab metadata"},
      {[](Json& j) { j["kind"] = "lab"; }, "unsupported or non-official lab metadata"},
      {[](Json& j) { j["moduleNumber"] = 4; }, "module number does not match module ID"},
      {[](Json& j) { j["labVersion"] = "1.0"; }, "invalid official lab version"},
      {[](Json& j) { j["archiveSha256"] = "abc"; }, "invalid official lab version"},
      {[](Json& j) { j["sourceUrl"] = "file:///labs/engineering-foundations.zip"; },
       "invalid official lab source URL"},
      {[](Json& j) { j["sourceUrl"] = "https://h/labs/diagnostic.zip"; },
       "official lab source URL does not match module engineering-foundations"},
      {[](Json& j) { j["controlFiles"] = nullptr; }, "official lab control manifest is incomplete"},
      {[](Json& j) { j["testSuiteHash"] = "short"; },
       "official lab control manifest is incomplete"},
      {[](Json& j) {
         // A different test command, even a plausible one, is refused, and so is a missing one.
         j["testCommand"] = {"python3", "-m", "pytest", "-q"};
       },
       "unsupported official test command"},
      {[](Json& j) { j.erase("testCommand"); }, "unsupported official test command"},
      // Several faults: the earliest check decides.
      {[](Json& j) {
         // This record has both a mismatched number and a bad kind, and the kind check reports
         // first.
         j["moduleNumber"] = 9;
         j["kind"] = "x";
       },
       "unsupported or non-official lab metadata"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh parse of the valid text, so edits never accumulate.
    Json j = Json::parse(valid);
    c.edit(j);
    WriteTestFile(file, j.dump());
    auto got = LoadMetadata(RealFS(), dir.path());
    ASSERT_FALSE(got.ok()) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
  // Truncated JSON fails at parsing and is reported under the same prefix as decode errors.
  WriteTestFile(file, "{\"schemaVersion\": 1,");
  EXPECT_TRUE(StartsWith(LoadMetadata(RealFS(), dir.path()).error().message(),
                         "invalid official lab metadata: "));
}

}  // namespace
}  // namespace fq::lab

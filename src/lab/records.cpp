/*
 * Converts lab metadata and verification records to and from their JSON form. The encoders write
 * fields in a fixed order with JsonWriter, leave out an empty skill ID or test detail, and write
 * empty digest and test lists as null. The decoders run JsonFields over the same keys and reject
 * any key they do not list. Nested digest and test lists are decoded item by item, each with its
 * own strict field set. WriteJSONAtomic appends a line feed and writes through a temporary file.
 */
#include "lab/records.h"

#include "base/json_writer.h"
#include "base/path.h"

namespace fq::lab {

namespace {

void WriteDigests(JsonWriter& w, const std::vector<FileDigest>& list) {
  // Empty lists become null, and the decoders read null back as an empty vector, so an empty list
  // and a missing one cannot be told apart.
  if (list.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const FileDigest& d : list) {
    w.BeginObject();
    w.Key("path").String(d.Path);
    w.Key("sha256").String(d.SHA256);
    w.Key("size").Int(d.Size);
    w.EndObject();
  }
  w.EndArray();
}

void WriteTests(JsonWriter& w, const std::vector<TestResult>& list) {
  if (list.empty()) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const TestResult& t : list) {
    w.BeginObject();
    w.Key("id").String(t.ID);
    w.Key("name").String(t.Name);
    w.Key("status").String(t.Status);
    // The detail key appears only for a non-empty detail, so passing tests usually have no detail
    // key.
    if (!t.Detail.empty()) w.Key("detail").String(t.Detail);
    w.EndObject();
  }
  w.EndArray();
}

Status DecodeDigests(JsonFields& f, const char* key, std::vector<FileDigest>* out) {
  // Each item gets its own JsonFields, so an unknown key inside an item, such as "mode", is
  // rejected. The callback's failures are collected by f, which is why f.status() is returned
  // rather than the result of List.
  f.List(key, [&](const Json& item) -> Status {
    FileDigest d;
    FQ_TRY(JsonFields(item, "lab.FileDigest")
               .RejectUnknown({"path", "sha256", "size"})
               .String("path", &d.Path)
               .String("sha256", &d.SHA256)
               .Int("size", &d.Size)
               .status());
    out->push_back(std::move(d));
    return Ok();
  });
  return f.status();
}

}  // namespace

std::string EncodeMetadata(const Metadata& m) {
  JsonWriter w(true);
  w.BeginObject();
  w.Key("schemaVersion").Int(m.SchemaVersion);
  w.Key("kind").String(m.Kind);
  w.Key("moduleId").String(m.ModuleID);
  w.Key("moduleNumber").Int(m.ModuleNumber);
  w.Key("labVersion").String(m.LabVersion);
  w.Key("sourceUrl").String(m.SourceURL);
  w.Key("archiveSha256").String(m.ArchiveSHA256);
  // The skill key is written only when set, and the decoder leaves SkillID empty when the key is
  // missing, so the round trip keeps the field.
  if (!m.SkillID.empty()) w.Key("skillId").String(m.SkillID);
  w.Key("initializedAt").String(m.InitializedAt);
  w.Key("testCommand").StringList(m.TestCommand, true);
  w.Key("controlFiles");
  WriteDigests(w, m.ControlFiles);
  w.Key("testSuiteHash").String(m.TestSuiteHash);
  w.Key("officialFixtureHash").String(m.OfficialFixtureHash);
  w.EndObject();
  return w.Take();
}

std::string EncodeVerification(const Verification& v) {
  JsonWriter w(true);
  w.BeginObject();
  w.Key("schemaVersion").Int(v.SchemaVersion);
  w.Key("moduleId").String(v.ModuleID);
  w.Key("labVersion").String(v.LabVersion);
  w.Key("archiveSha256").String(v.ArchiveSHA256);
  if (!v.SkillID.empty()) w.Key("skillId").String(v.SkillID);
  w.Key("status").String(v.Status);
  w.Key("generatedAt").String(v.GeneratedAt);
  w.Key("command").StringList(v.Command, true);
  w.Key("exitCode").Int(v.ExitCode);
  w.Key("testSuiteHash").String(v.TestSuiteHash);
  w.Key("fixtureHash").String(v.FixtureHash);
  w.Key("artifactManifest");
  WriteDigests(w, v.ArtifactManifest);
  w.Key("tests");
  WriteTests(w, v.Tests);
  w.Key("uploadsRequired").Bool(v.UploadsRequired);
  w.EndObject();
  return w.Take();
}

Result<Metadata> DecodeMetadata(const Json& j) {
  Metadata m;
  JsonFields f(j, "lab.Metadata");
  // This key list must be kept in step with the reads below and with EncodeMetadata; a key that is
  // written but not listed here would make the record fail to read back.
  f.RejectUnknown({"schemaVersion", "kind", "moduleId", "moduleNumber", "labVersion", "sourceUrl",
                   "archiveSha256", "skillId", "initializedAt", "testCommand", "controlFiles",
                   "testSuiteHash", "officialFixtureHash"})
      .Int("schemaVersion", &m.SchemaVersion)
      .String("kind", &m.Kind)
      .String("moduleId", &m.ModuleID)
      .Int("moduleNumber", &m.ModuleNumber)
      .String("labVersion", &m.LabVersion)
      .String("sourceUrl", &m.SourceURL)
      .String("archiveSha256", &m.ArchiveSHA256)
      .String("skillId", &m.SkillID)
      .String("initializedAt", &m.InitializedAt)
      .StringList("testCommand", &m.TestCommand);
  // DecodeDigests returns f.status(), so this also stops on any error recorded by the chained
  // reads above.
  FQ_TRY(DecodeDigests(f, "controlFiles", &m.ControlFiles));
  FQ_TRY(f.String("testSuiteHash", &m.TestSuiteHash)
             .String("officialFixtureHash", &m.OfficialFixtureHash)
             .status());
  return m;
}

Result<Verification> DecodeVerification(const Json& j) {
  Verification v;
  JsonFields f(j, "lab.Verification");
  f.RejectUnknown({"schemaVersion", "moduleId", "labVersion", "archiveSha256", "skillId", "status",
                   "generatedAt", "command", "exitCode", "testSuiteHash", "fixtureHash",
                   "artifactManifest", "tests", "uploadsRequired"})
      .Int("schemaVersion", &v.SchemaVersion)
      .String("moduleId", &v.ModuleID)
      .String("labVersion", &v.LabVersion)
      .String("archiveSha256", &v.ArchiveSHA256)
      .String("skillId", &v.SkillID)
      .String("status", &v.Status)
      .String("generatedAt", &v.GeneratedAt)
      .StringList("command", &v.Command)
      .Int("exitCode", &v.ExitCode)
      .String("testSuiteHash", &v.TestSuiteHash)
      .String("fixtureHash", &v.FixtureHash);
  FQ_TRY(DecodeDigests(f, "artifactManifest", &v.ArtifactManifest));
  // Test results are decoded inline with the same strict per-item pattern as the digests.
  f.List("tests", [&](const Json& item) -> Status {
    TestResult t;
    FQ_TRY(JsonFields(item, "lab.TestResult")
               .RejectUnknown({"id", "name", "status", "detail"})
               .String("id", &t.ID)
               .String("name", &t.Name)
               .String("status", &t.Status)
               .String("detail", &t.Detail)
               .status());
    v.Tests.push_back(std::move(t));
    return Ok();
  });
  // The final status also carries any error from the tests callback, because f records it.
  FQ_TRY(f.Bool("uploadsRequired", &v.UploadsRequired).status());
  return v;
}

Status WriteJSONAtomic(FileSystem& fs, const std::string& path, std::string_view json) {
  std::string data(json);
  // The line feed is added here because the encoders return text without it.
  data.push_back('\n');
  FQ_TRY(fs.MkdirAll(path::Dir(path), 0755));
  // The ".fernquill-json-" prefix names the temporary sibling file that is renamed onto path.
  return WriteFileAtomic(fs, path, data, 0644, ".fernquill-json-");
}

}  // namespace fq::lab

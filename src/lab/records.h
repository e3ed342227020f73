#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/json_reader.h"

namespace fq::lab {

/// The metadata file in a lab root, written once by initialization.
inline constexpr const char* kMetadataFile = ".fernquill-lab.json";
/// The evidence file, relative to the lab root.
inline constexpr const char* kEvidenceFile = "evidence/verification.json";
/// The JUnit report of a run, relative to the lab root.
inline constexpr const char* kJUnitFile = ".fernquill/results/junit.xml";
inline constexpr const char* kOfficialKind = "fernquill-official-lab";

/// One file: its path relative to a base (with "/"), its SHA-256 (lower-case hex) and size.
struct FileDigest {
  std::string Path;
  std::string SHA256;
  int64_t Size = 0;
  bool operator==(const FileDigest&) const = default;
};

/// One test case of a run.
struct TestResult {
  std::string ID;
  std::string Name;
  std::string Status;
  std::string Detail;  ///< left out of the JSON when empty
};

/// `.fernquill-lab.json`: what initialization recorded about a lab.
struct Metadata {
  int64_t SchemaVersion = 0;
  std::string Kind;
  std::string ModuleID;
  int64_t ModuleNumber = 0;
  std::string LabVersion;
  std::string SourceURL;
  std::string ArchiveSHA256;
  std::string SkillID;  ///< left out of the JSON when empty
  std::string InitializedAt;
  std::vector<std::string> TestCommand;
  std::vector<FileDigest> ControlFiles;
  std::string TestSuiteHash;
  std::string OfficialFixtureHash;
};

/// `evidence/verification.json`: the local record of one test run.
struct Verification {
  int64_t SchemaVersion = 0;
  std::string ModuleID;
  std::string LabVersion;
  std::string ArchiveSHA256;
  std::string SkillID;  ///< left out of the JSON when empty
  std::string Status;
  std::string GeneratedAt;
  std::vector<std::string> Command;
  int64_t ExitCode = 0;
  std::string TestSuiteHash;
  std::string FixtureHash;
  std::vector<FileDigest> ArtifactManifest;
  std::vector<TestResult> Tests;
  bool UploadsRequired = false;
};

/// The written forms: indented by two spaces, keys in field order, empty lists as null,
/// without the final line feed (WriteJSONAtomic adds it).
std::string EncodeMetadata(const Metadata& m);
std::string EncodeVerification(const Verification& v);

/// Strict decoders: a key the record does not list (at any level) is an error; a missing
/// key leaves its field empty.
Result<Metadata> DecodeMetadata(const Json& j);
Result<Verification> DecodeVerification(const Json& j);

/// `writeJSONAtomic`: writes `json` plus one line feed to `path` through a temporary
/// ".fernquill-json-" file in the same directory (created with its parents, mode 0755) and a
/// rename, so a reader never sees a half-written record; the file gets mode 0644.
Status WriteJSONAtomic(FileSystem& fs, const std::string& path, std::string_view json);

}  // namespace fq::lab

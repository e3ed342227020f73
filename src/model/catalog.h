#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_reader.h"

/// The catalog API's JSON records. Reading rules for all of them: unknown keys are ignored,
/// missing keys and null leave the empty value (absent for optional fields), and a value of
/// the wrong JSON type (a string for a number, a fraction for an integer) fails the decoding.
namespace fq::model {

/// Two-language text.
struct LocalizedText {
  std::string ZH;  ///< "zh-CN"
  std::string EN;  ///< "en"
  /// The "zh-CN" text when it is not blank (shown untrimmed), else the "en" text.
  const std::string& Display() const;
};

struct RankingSignals {
  double Momentum = 0;
  double Freshness = 0;
  double SourceBreadth = 0;
  double Quality = 0;
  double FernquillUsage = 0;
  double RiskPenalty = 0;
};

struct RiskFinding {
  std::string ID;
  std::string Severity;
  std::string Rule;
  std::string File;
  LocalizedText Message;
};

struct ManifestFile {
  std::string Path;
  std::string SHA256;
  int64_t Size = 0;
  std::string MediaType;
};

struct Manifest {
  int64_t SchemaVersion = 0;
  std::string SkillID;
  std::string Version;
  std::string SourceURL;
  std::string SourceCommit;
  std::string License;
  std::string CreatedAt;
  std::string PackageSHA256;
  int64_t TotalBytes = 0;
  std::vector<ManifestFile> Files;
};

struct Skill {
  std::string ID;
  std::string Slug;
  std::string Type;
  std::string Name;
  std::string Author;
  std::string SourceURL;
  std::string Repository;
  LocalizedText Description;
  LocalizedText Summary;
  LocalizedText WhyHot;
  std::vector<std::string> Tags;
  std::vector<std::string> Platforms;
  std::string License;
  std::string RiskLevel;
  bool Installable = false;
  std::string LatestVersion;
  std::string SourceCommit;
  std::optional<int64_t> CurrentRank;
  std::optional<int64_t> BestRank;
  double Score = 0;
  RankingSignals Signals;
  int64_t DownloadCount = 0;
  std::optional<fq::model::Manifest> Manifest;
  std::vector<RiskFinding> Findings;
  std::vector<std::string> LearningNodeIDs;
  std::string DataMode;
};

struct SkillsResponse {
  std::vector<Skill> Items;
  int64_t Count = 0;
};

struct RankingResponse {
  std::string Date;
  std::string GeneratedAt;
  std::string DataMode;
  std::vector<Skill> Skills;
};

struct HealthResponse {
  bool OK = false;
};

struct APIError {
  std::string Code;
  LocalizedText Message;
};

// Decoders from one parsed JSON value (object or null).
Status DecodeLocalizedText(const Json& v, LocalizedText* out);
Status DecodeManifest(const Json& v, Manifest* out);
Status DecodeSkill(const Json& v, Skill* out);
Status DecodeSkillsResponse(const Json& v, SkillsResponse* out);
Status DecodeRankingResponse(const Json& v, RankingResponse* out);
Status DecodeHealth(const Json& v, HealthResponse* out);
Status DecodeAPIError(const Json& v, APIError* out);

/// The manifest as written to ".fernquill-manifest.json": indented JSON, keys in record
/// order, followed by one line feed.
std::string EncodeManifestIndented(const Manifest& m);

}  // namespace fq::model

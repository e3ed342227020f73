/*
 * Decodes the catalog API's JSON into the model records and writes a manifest back as indented
 * JSON. Each decoder chains one JsonFields call per key into a single Status. Nested objects go
 * through lambdas that call the inner decoders. Lists go through Append, which decodes each
 * element into a fresh value and appends it only if it decodes. Encoding writes keys in a fixed
 * order, whatever order they arrived in.
 */
#include "model/catalog.h"

#include "base/json_writer.h"
#include "base/text.h"

namespace fq::model {

// IsBlank counts whitespace, including an ideographic space, as blank; the ZH text is returned as
// is, untrimmed. The returned reference is valid only while this LocalizedText lives.
const std::string& LocalizedText::Display() const {
  return IsBlank(ZH) ? EN : ZH;
}

Status DecodeLocalizedText(const Json& v, LocalizedText* out) {
  return JsonFields(v, "LocalizedText").String("zh-CN", &out->ZH).String("en", &out->EN).status();
}

namespace {

Status DecodeSignals(const Json& v, RankingSignals* out) {
  return JsonFields(v, "RankingSignals")
      .Number("momentum", &out->Momentum)
      .Number("freshness", &out->Freshness)
      .Number("sourceBreadth", &out->SourceBreadth)
      .Number("quality", &out->Quality)
      .Number("fernquillUsage", &out->FernquillUsage)
      .Number("riskPenalty", &out->RiskPenalty)
      .status();
}

Status DecodeFinding(const Json& v, RiskFinding* out) {
  return JsonFields(v, "RiskFinding")
      .String("id", &out->ID)
      .String("severity", &out->Severity)
      .String("rule", &out->Rule)
      .String("file", &out->File)
      .Object("message", [&](const Json& m) { return DecodeLocalizedText(m, &out->Message); })
      .status();
}

// Size is read as an integer, so a fractional size fails the whole enclosing Skill.
Status DecodeManifestFile(const Json& v, ManifestFile* out) {
  return JsonFields(v, "ManifestFile")
      .String("path", &out->Path)
      .String("sha256", &out->SHA256)
      .Int("size", &out->Size)
      .String("mediaType", &out->MediaType)
      .status();
}

// A list element that is null decodes as an empty record, as Go's decoder does.
template <typename T, typename Fn>
std::function<Status(const Json&)> Append(std::vector<T>* list, Fn decode) {
  // A fresh default value for each element stops fields from one element carrying into the next. A
  // failing element is not appended and stops the list, but elements appended before it stay in
  // the list.
  return [list, decode](const Json& item) -> Status {
    T value{};
    FQ_TRY(decode(item, &value));
    list->push_back(std::move(value));
    return Ok();
  };
}

}  // namespace

// Files are appended to out->Files and nothing clears it first, so decoding into a Manifest that
// already has files adds to them.
Status DecodeManifest(const Json& v, Manifest* out) {
  return JsonFields(v, "Manifest")
      .Int("schemaVersion", &out->SchemaVersion)
      .String("skillId", &out->SkillID)
      .String("version", &out->Version)
      .String("sourceUrl", &out->SourceURL)
      .String("sourceCommit", &out->SourceCommit)
      .String("license", &out->License)
      .String("createdAt", &out->CreatedAt)
      .String("packageSha256", &out->PackageSHA256)
      .Int("totalBytes", &out->TotalBytes)
      .List("files", Append(&out->Files, DecodeManifestFile))
      .status();
}

// The ranks use OptInt: they are absent when the key is missing or null, while 0 and negative
// values are kept.
Status DecodeSkill(const Json& v, Skill* out) {
  return JsonFields(v, "Skill")
      .String("id", &out->ID)
      .String("slug", &out->Slug)
      .String("type", &out->Type)
      .String("name", &out->Name)
      .String("author", &out->Author)
      .String("sourceUrl", &out->SourceURL)
      .String("repository", &out->Repository)
      .Object("description",
              [&](const Json& m) { return DecodeLocalizedText(m, &out->Description); })
      .Object("summary", [&](const Json& m) { return DecodeLocalizedText(m, &out->Summary); })
      .Object("whyHot", [&](const Json& m) { return DecodeLocalizedText(m, &out->WhyHot); })
      .StringList("tags", &out->Tags)
      .StringList("platforms", &out->Platforms)
      .String("license", &out->License)
      .String("riskLevel", &out->RiskLevel)
      .Bool("installable", &out->Installable)
      .String("latestVersion", &out->LatestVersion)
      .String("sourceCommit", &out->SourceCommit)
      .OptInt("currentRank", &out->CurrentRank)
      .OptInt("bestRank", &out->BestRank)
      .Number("score", &out->Score)
      .Object("signals", [&](const Json& m) { return DecodeSignals(m, &out->Signals); })
      .Int("downloadCount", &out->DownloadCount)
      .Object("manifest",
              [&](const Json& m) -> Status {
                // Decoded into a local first and assigned only on success, so a failing manifest
                // never leaves a half-filled value in out->Manifest. A null "manifest" leaves it
                // absent.
                fq::model::Manifest manifest;
                FQ_TRY(DecodeManifest(m, &manifest));
                out->Manifest = std::move(manifest);
                return Ok();
              })
      .List("findings", Append(&out->Findings, DecodeFinding))
      .StringList("learningNodeIds", &out->LearningNodeIDs)
      .String("dataMode", &out->DataMode)
      .status();
}

// "count" is taken as sent and is not checked against the number of items.
Status DecodeSkillsResponse(const Json& v, SkillsResponse* out) {
  return JsonFields(v, "SkillsResponse")
      .List("items", Append(&out->Items, DecodeSkill))
      .Int("count", &out->Count)
      .status();
}

Status DecodeRankingResponse(const Json& v, RankingResponse* out) {
  return JsonFields(v, "RankingResponse")
      .String("date", &out->Date)
      .String("generatedAt", &out->GeneratedAt)
      .String("dataMode", &out->DataMode)
      .List("skills", Append(&out->Skills, DecodeSkill))
      .status();
}

// "ok" must be a JSON boolean; the string "true" fails.
Status DecodeHealth(const Json& v, HealthResponse* out) {
  return JsonFields(v, "Health").Bool("ok", &out->OK).status();
}

// The fields live inside a nested "error" object; a missing "message" leaves both texts empty.
Status DecodeAPIError(const Json& v, APIError* out) {
  return JsonFields(v, "APIError")
      .Object("error",
              [&](const Json& e) {
                return JsonFields(e, "APIErrorBody")
                    .String("code", &out->Code)
                    .Object("message",
                            [&](const Json& m) { return DecodeLocalizedText(m, &out->Message); })
                    .status();
              })
      .status();
}

std::string EncodeManifestIndented(const Manifest& m) {
  JsonWriter w(true);
  w.BeginObject()
      .Key("schemaVersion")
      .Int(m.SchemaVersion)
      .Key("skillId")
      .String(m.SkillID)
      .Key("version")
      .String(m.Version)
      .Key("sourceUrl")
      .String(m.SourceURL)
      .Key("sourceCommit")
      .String(m.SourceCommit)
      .Key("license")
      .String(m.License)
      .Key("createdAt")
      .String(m.CreatedAt)
      .Key("packageSha256")
      .String(m.PackageSHA256)
      .Key("totalBytes")
      .Int(m.TotalBytes)
      .Key("files");
  // A manifest without files is written as null, as Go writes a nil slice.
  if (m.Files.empty()) {
    // An empty list and an absent list look the same here, so a decoded "files": [] is also
    // written back as null.
    w.Null();
  } else {
    w.BeginArray();
    for (const ManifestFile& f : m.Files) {
      w.BeginObject()
          .Key("path")
          .String(f.Path)
          .Key("sha256")
          .String(f.SHA256)
          .Key("size")
          .Int(f.Size)
          .Key("mediaType")
          .String(f.MediaType)
          .EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
  return w.Take() + "\n";
}

}  // namespace fq::model

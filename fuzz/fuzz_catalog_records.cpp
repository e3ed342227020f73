// Catalog API bodies: every record decoder over arbitrary JSON.
#include <cstdint>
#include <string>

#include "base/json_reader.h"
#include "model/catalog.h"

using namespace fq;

// Every catalog decoder sees the same parsed value and its status is ignored; only input that is
// not JSON at all returns early.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = ParseFirstJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok()) return 0;
  model::Skill skill;
  (void)model::DecodeSkill(*doc, &skill);
  // Display runs whether or not DecodeSkill succeeded, on whatever the decoder left in the record.
  skill.Summary.Display();
  model::RankingResponse ranking;
  (void)model::DecodeRankingResponse(*doc, &ranking);
  model::SkillsResponse skills;
  (void)model::DecodeSkillsResponse(*doc, &skills);
  model::APIError api_error;
  (void)model::DecodeAPIError(*doc, &api_error);
  model::Manifest manifest;
  // Only a manifest the decoder accepts is handed to the indented encoder.
  if (model::DecodeManifest(*doc, &manifest).ok()) (void)model::EncodeManifestIndented(manifest);
  return 0;
}

/*
 * Tests the catalog decoders' reading rules: optional ranks, a wrong type failing the whole
 * record, unknown keys being ignored and nulls giving empty values. It also tests that encoding a
 * manifest gives a fixed key order. ParseSkill parses the first JSON value of the text and decodes
 * it as a Skill, returning the first error from either step.
 */
#include "model/catalog.h"

#include <gtest/gtest.h>

namespace fq::model {
namespace {

Result<Skill> ParseSkill(const std::string& text) {
  FQ_ASSIGN_OR_RETURN(Json v, ParseFirstJson(text));
  Skill s;
  FQ_TRY(DecodeSkill(v, &s));
  return s;
}

// Missing and null both give nullopt, while 0 and -2 are kept, so only nullopt means "no rank".
TEST(CatalogDecodeTest, OptionalRanks) {
  struct Case {
    const char* doc;
    std::optional<int64_t> rank;
  };
  const Case cases[] = {
      {R"({})", std::nullopt},       {R"({"currentRank":null})", std::nullopt},
      {R"({"currentRank":3})", 3},   {R"({"currentRank":0})", 0},
      {R"({"currentRank":-2})", -2},
  };
  for (const Case& c : cases) {
    auto s = ParseSkill(c.doc);
    ASSERT_TRUE(s.ok()) << c.doc;
    EXPECT_EQ(s->CurrentRank, c.rank) << c.doc;
  }
}

// Each document holds one bad value at some depth: a fraction for an integer, a string where a
// number, boolean or object belongs, a number in a string list, the out-of-range 1e400, or an
// array at the top. Each of them fails the whole Skill.
TEST(CatalogDecodeTest, WrongTypesFailTheWholeRecord) {
  const char* bad[] = {
      R"({"currentRank":3.5})",
      R"({"score":"high"})",
      R"({"installable":"yes"})",
      R"({"platforms":["codex",1]})",
      R"({"summary":"text"})",
      R"({"findings":[{"message":{"en":5}}]})",
      R"({"manifest":{"files":[{"size":1.5}]}})",
      R"({"downloadCount":1e400})",
      R"([])",
  };
  for (const char* doc : bad) EXPECT_FALSE(ParseSkill(doc).ok()) << doc;
}

// Unknown keys are skipped at every level: the top, signals, summary and findings. A null name or
// platforms gives an empty value, and a null manifest stays absent.
TEST(CatalogDecodeTest, UnknownKeysIgnoredNullsEmpty) {
  auto s = ParseSkill(R"({
    "id":"x","name":null,"newKey":{"deep":[1,2]},"score":7,
    "signals":{"momentum":0.5,"brandNewSignal":9},
    "summary":{"zh-CN":"  ","en":"English","fr":"Français"},
    "findings":[{"severity":"high","rule":"r","message":{"en":"m"},"extra":true}],
    "manifest":null,"platforms":null
  })");
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(s->ID, "x");
  EXPECT_EQ(s->Name, "");
  EXPECT_EQ(s->Score, 7);
  EXPECT_EQ(s->Signals.Momentum, 0.5);
  EXPECT_EQ(s->Summary.Display(), "English");  // blank zh-CN falls back to en
  ASSERT_EQ(s->Findings.size(), 1u);
  EXPECT_EQ(s->Findings[0].Message.Display(), "m");
  EXPECT_FALSE(s->Manifest.has_value());
  EXPECT_TRUE(s->Platforms.empty());
}

// A tab and an ideographic space count as blank, while surrounding spaces on real text are kept.
TEST(CatalogDecodeTest, DisplayKeepsZhUntrimmed) {
  LocalizedText t{" 中文 ", "English"};
  EXPECT_EQ(t.Display(), " 中文 ");
  LocalizedText blank{"\t\u3000", "English"};
  EXPECT_EQ(blank.Display(), "English");
}

// List order is kept, a missing message gives empty text, and a missing "ok" reads as false.
TEST(CatalogDecodeTest, ResponsesAndErrors) {
  auto v = ParseFirstJson(
      R"({"date":"d","generatedAt":"g","dataMode":"m","skills":[{"id":"a"},{"id":"b"}]})");
  ASSERT_TRUE(v.ok());
  RankingResponse r;
  ASSERT_TRUE(DecodeRankingResponse(*v, &r).ok());
  ASSERT_EQ(r.Skills.size(), 2u);
  EXPECT_EQ(r.Skills[1].ID, "b");

  APIError e;
  ASSERT_TRUE(DecodeAPIError(*ParseFirstJson(R"({"error":{"code":"nf"}})"), &e).ok());
  EXPECT_EQ(e.Code, "nf");
  EXPECT_EQ(e.Message.EN, "");

  HealthResponse h;
  ASSERT_TRUE(DecodeHealth(*ParseFirstJson("{}"), &h).ok());
  EXPECT_FALSE(h.OK);
  EXPECT_FALSE(DecodeHealth(*ParseFirstJson(R"({"ok":"true"})"), &h).ok());
}

// The keys arrive in scrambled order. The output follows record order, fills missing strings with
// "" and escapes < and >.
TEST(CatalogDecodeTest, ManifestRoundTripKeepsKeyOrder) {
  auto v = ParseFirstJson(R"({"files":[{"mediaType":"text/markdown","size":3,"sha256":"ab",
      "path":"SKILL.md"}],"totalBytes":3,"schemaVersion":1,"skillId":"s<x>"})");
  Manifest m;
  ASSERT_TRUE(DecodeManifest(*v, &m).ok());
  EXPECT_EQ(EncodeManifestIndented(m),
            "{\n  \"schemaVersion\": 1,\n  \"skillId\": \"s\\u003cx\\u003e\",\n  \"version\": "
            "\"\",\n  \"sourceUrl\": \"\",\n  \"sourceCommit\": \"\",\n  \"license\": \"\",\n  "
            "\"createdAt\": \"\",\n  \"packageSha256\": \"\",\n  \"totalBytes\": 3,\n  \"files\": "
            "[\n    {\n      \"path\": \"SKILL.md\",\n      \"sha256\": \"ab\",\n      \"size\": "
            "3,\n      \"mediaType\": \"text/markdown\"\n    }\n  ]\n}\n");
}

}  // namespace
}  // namespace fq::model

/*
 * Tests JsonWriter's escaping and layout, and the reader's parsing, error-message shortening and
 * strict field types. Each case feeds in a literal document or a writer chain and compares either
 * the exact output or only success.
 */
#include <gtest/gtest.h>

#include "base/json_reader.h"
#include "base/json_writer.h"

namespace fq {
namespace {

TEST(JsonWriterTest, CompactEscapesLikeGo) {
  JsonWriter w;
  w.BeginObject()
      .Key("s")
      .String("<a&b>\"\\\b\f\n\r\t\x01 \xe2\x80\xa8\xe2\x80\xa9 bad\xff")
      .Key("n")
      .Int(-5)
      .Key("b")
      .Bool(true)
      .Key("l")
      .StringList({}, false)
      .Key("z")
      .StringList({}, true)
      .EndObject();
  EXPECT_EQ(w.str(),
            "{\"s\":\"\\u003ca\\u0026b\\u003e\\\"\\\\\\b\\f\\n\\r\\t\\u0001 \\u2028\\u2029 "
            "bad\\ufffd\",\"n\":-5,\"b\":true,\"l\":[],\"z\":null}");
}

TEST(JsonWriterTest, IndentedLayout) {
  JsonWriter w(true);
  w.BeginObject()
      .Key("a")
      .Int(1)
      .Key("list")
      .BeginArray()
      .String("x")
      .BeginObject()
      .EndObject()
      .EndArray()
      .Key("empty")
      .BeginArray()
      .EndArray()
      .EndObject();
  // The empty object inside the list and the empty array stay on one line as {} and [].
  EXPECT_EQ(w.str(), "{\n  \"a\": 1,\n  \"list\": [\n    \"x\",\n    {}\n  ],\n  \"empty\": []\n}");
}

TEST(JsonReaderTest, FirstValueOnlyAndFailures) {
  // Text after the first value is ignored.
  auto ok = ParseFirstJson("{\"a\":1} trailing garbage");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ((*ok)["a"], 1);
  EXPECT_FALSE(ParseFirstJson("").ok());
  EXPECT_FALSE(ParseFirstJson("{\"a\":").ok());
}

TEST(JsonReaderTest, ErrorsQuoteOnlyTheStartOfWhatWasRead) {
  // Everything read since the last string or number is quoted; blanks and a long
  // unterminated string must not make the message as large as the body.
  const std::string blanks(1 << 20, '\n');
  const struct {
    std::string doc;
    std::string want;
  } cases[] = {
      {blanks + "x", "invalid literal; last read: '<U+000A><U+000A><U+000A><U+000A><U+000A>...'"},
      {"[" + std::string(1 << 20, ' ') + "x", "invalid literal; last read: '[   "},
      {"\"" + std::string(1 << 20, 'a'), "missing closing quote; last read: '\"aaa"},
  };
  for (const auto& c : cases) {
    auto got = ParseFirstJson(c.doc);
    ASSERT_FALSE(got.ok());
    const std::string& msg = got.error().message();
    EXPECT_LT(msg.size(), 200u) << msg.substr(0, 300);
    EXPECT_NE(msg.find(c.want), std::string::npos) << msg;
  }
  // The quote is cut while the "; expected ':'" tail after it is kept.
  auto expected = ParseFirstJson("{\"a\" " + std::string(1000, ' ') + "x}");
  ASSERT_FALSE(expected.ok());
  EXPECT_NE(expected.error().message().find("...'; expected ':'"), std::string::npos)
      << expected.error().message();
}

TEST(JsonReaderTest, StrictTypes) {
  struct Case {
    const char* doc;
    bool ok;
  };
  const Case cases[] = {
      {"{\"i\":3}", true},    {"{\"i\":3.5}", false},
      {"{\"i\":3.0}", false}, {"{\"i\":\"3\"}", false},
      {"{\"i\":null}", true}, {"{\"i\":99999999999999999999}", false},
      {"{\"d\":2}", true},    {"{\"d\":\"high\"}", false},
      {"{\"s\":5}", false},   {"{\"unknown\":[1]}", true},
      {"[1]", false},         {"null", true},
  };
  for (const auto& c : cases) {
    auto doc = ParseFirstJson(c.doc);
    ASSERT_TRUE(doc.ok()) << c.doc;
    // i starts at 7 so a null or missing "i" must leave it alone. The 20-digit value exceeds even
    // the uint64 range, "[1]" fails at the constructor, and "null" reads as an empty object.
    int64_t i = 7;
    double d = 0;
    std::string s;
    // Without RejectUnknown, an unknown key is accepted.
    Status st = JsonFields(*doc, "R").Int("i", &i).Number("d", &d).String("s", &s).status();
    EXPECT_EQ(st.ok(), c.ok) << c.doc;
  }
  auto doc = ParseFirstJson("{\"a\":1,\"extra\":2}");
  int64_t a = 0;
  Status st = JsonFields(*doc, "R").Int("a", &a).RejectUnknown({"a"}).status();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "json: unknown field \"extra\"");
}

}  // namespace
}  // namespace fq

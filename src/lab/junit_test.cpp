// JUnit reports as pytest writes them, and the malformed ones it might leave behind.
#include "lab/junit.h"

#include <gtest/gtest.h>

#include "base/testing.h"
#include "base/text.h"

namespace fq::lab {
namespace {

// Writes the XML to a temporary file and parses it; the result is complete before the directory is
// removed.
Result<std::vector<TestResult>> Parse(const std::string& xml) {
  TempDir dir;
  WriteTestFile(dir.path() + "/junit.xml", xml);
  return ParseJUnit(RealFS(), dir.path() + "/junit.xml");
}

TEST(ParseJUnitTest, ResultsInReportOrder) {
  // The property named "testcase" is not a test case, because only element names are matched, so
  // the suite has five results.
  auto results = Parse(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<testsuites><testsuite name=\"pytest\" tests=\"5\">\n"
      "<properties><property name=\"testcase\" value=\"x\"/></properties>\n"
      "<testcase classname=\"tests.test_x\" name=\"test_ok\" time=\"0.001\" />\n"
      "<testcase classname=\"tests.test_x\" name=\"test_bad\"><failure message=\"m\">"
      "  assert 1 == 2<![CDATA[ & <raw> ]]><nested>not mine</nested> tail \n</failure>"
      "<system-out>noise</system-out></testcase>\n"
      "<testcase name=\"test_skip\"><skipped type=\"pytest.skip\" message=\"s\"/></testcase>\n"
      "<testcase classname=\"c\"><error>first</error><failure>second</failure></testcase>\n"
      "<j:testcase xmlns:j=\"urn:x\" j:classname=\"ns\" j:name=\"prefixed\"/>\n"
      "</testsuite></testsuites>\n");
  ASSERT_TRUE(results.ok()) << results.error().message();
  ASSERT_EQ(results->size(), 5u);
  const auto& r = *results;
  EXPECT_EQ(r[0].ID, "tests.test_x::test_ok");
  EXPECT_EQ(r[0].Name, "tests.test_x::test_ok");
  EXPECT_EQ(r[0].Status, "passed");
  EXPECT_EQ(r[0].Detail, "");
  EXPECT_EQ(r[1].Status, "failed");
  // The CDATA text is kept and the nested element's text is dropped. The two spaces come from the
  // CDATA's trailing blank and the blank before "tail".
  EXPECT_EQ(r[1].Detail, "assert 1 == 2 & <raw>  tail");
  EXPECT_EQ(r[2].ID, "test_skip");
  EXPECT_EQ(r[2].Status, "failed");
  EXPECT_EQ(r[3].ID, "c::test");
  // The error's text "first" is replaced by the later failure's "second".
  EXPECT_EQ(r[3].Detail, "second");
  // Namespace prefixes on both the element and its attributes are stripped.
  EXPECT_EQ(r[4].ID, "ns::prefixed");
}

TEST(ParseJUnitTest, LongFailureTextIsCut) {
  const std::string text(5000, 'x');
  auto results = Parse("<testsuite><testcase name=\"t\"><failure>" + text +
                       "</failure></testcase></testsuite>");
  ASSERT_TRUE(results.ok());
  EXPECT_EQ((*results)[0].Detail, std::string(2000, 'x') + "...");
  // A text of exactly 2000 bytes stays whole.
  results = Parse("<testcase name=\"t\"><error>" + std::string(2000, 'y') + "</error></testcase>");
  EXPECT_EQ((*results)[0].Detail, std::string(2000, 'y'));
}

TEST(ParseJUnitTest, BrokenReports) {
  // Input ending inside a test case: the reader's error, unwrapped.
  auto truncated = Parse("<testsuite><testcase name=\"a\"/><testcase name=\"b\"><failure>boom");
  ASSERT_FALSE(truncated.ok());
  EXPECT_TRUE(StartsWith(truncated.error().message(), "XML syntax error on line 1: "))
      << truncated.error().message();
  // Malformed outside a test case.
  auto malformed = Parse("<testsuite><testcase name=\"a\"/></testsuit>");
  ASSERT_FALSE(malformed.ok());
  EXPECT_TRUE(StartsWith(malformed.error().message(), "parse pytest JUnit output: XML syntax"))
      << malformed.error().message();
  // This report also ends with no case open, so it too is wrapped.
  auto unclosed = Parse("<testsuite><testcase name=\"a\"/>");
  EXPECT_TRUE(StartsWith(unclosed.error().message(), "parse pytest JUnit output: "));
  // Nothing at all: no results.
  EXPECT_TRUE(Parse(" \n")->empty());
  TempDir dir;
  // A missing report keeps the file system's not-exist kind.
  EXPECT_TRUE(ParseJUnit(RealFS(), dir.path() + "/none.xml").error().Is(ErrorKind::kNotExist));
}

}  // namespace
}  // namespace fq::lab

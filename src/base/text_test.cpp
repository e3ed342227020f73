/*
 * Table-driven tests for the text helpers: quoting of quotes, backslashes, control bytes, invalid
 * bytes and non-printable characters, padding counted in code points that never cuts, two-decimal
 * and two-digit formatting, Unicode-aware trimming, lower-casing and case folding, and UTF-8
 * validation.
 */
#include "base/text.h"

#include <gtest/gtest.h>

namespace fq {
namespace {

TEST(QuoteTest, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"tab\tnl\n", "\"tab\\tnl\\n\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9 \xe2\x80\xa6", "\"caf\xc3\xa9 \xe2\x80\xa6\""},  // printable Unicode kept
      {"\xc2\xa0", "\"\\u00a0\""},  // no-break space is not printable
      {"\xe2\x80\xa8", "\"\\u2028\""},
      {"bad\xff", "\"bad\\xff\""},
      {" lead", "\" lead\""},
  };
  // Streaming the input after the comparison names the failing case when one fails.
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.in;
}

TEST(PadTest, CountsCodePointsAndNeverCuts) {
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("\xc3\xa9t\xc3\xa9", 5), "\xc3\xa9t\xc3\xa9  ");
  // The width is smaller than the text, so the text comes back whole.
  EXPECT_EQ(PadRight("toolong", 3), "toolong");
  EXPECT_EQ(PadLeft("7", 3), "  7");
  EXPECT_EQ(FormatFixed2(3.14159), "3.14");
  // 2.675 has no exact binary form and the stored double is slightly smaller, so rounding to two
  // places gives 2.67, not 2.68.
  EXPECT_EQ(FormatFixed2(2.675), "2.67");  // binary value below the half
  EXPECT_EQ(FormatPad2(3), "03");
  EXPECT_EQ(FormatPad2(123), "123");
}

TEST(TextTest, TrimAndCase) {
  EXPECT_EQ(TrimSpace(" \t a b \n"), "a b");
  EXPECT_EQ(TrimSpace("\xe3\x80\x80x\xe3\x80\x80"), "x");  // ideographic space
  EXPECT_TRUE(IsBlank("  \n"));
  EXPECT_EQ(ToLower("ÀBC"), "àbc");
  EXPECT_TRUE(EqualFold("/Home/ÉTÉ", "/home/été"));
  EXPECT_TRUE(EqualFold("k", "\xe2\x84\xaa"));  // KELVIN SIGN folds with k
  EXPECT_FALSE(EqualFold("abc", "abd"));
  // Texts of different lengths never fold equal here.
  EXPECT_FALSE(EqualFold("abc", "ab"));
}

TEST(Utf8Test, Validation) {
  EXPECT_TRUE(IsValidUtf8("h\xc3\xa9llo"));
  EXPECT_FALSE(IsValidUtf8("\xc3"));          // cut character
  EXPECT_FALSE(IsValidUtf8("\xc0\xaf"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // surrogate
  EXPECT_EQ(CodePointCount("a\xe2\x80\xa6z"), 3u);
}

}  // namespace
}  // namespace fq

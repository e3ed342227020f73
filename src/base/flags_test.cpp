/*
 * Tests FlagSet through a two-flag global parser, where api has a default and state-dir has none,
 * and through a one-flag integer parser. They check the parsed values, the leftover arguments and
 * the exact text written to the error stream.
 */
#include "base/flags.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fq {
namespace {

// Collects everything one Parse call leaves behind, including the captured error stream.
struct Parsed {
  Status status;
  std::string api, state;
  std::vector<std::string> rest;
  std::string err;
};

// state_default lets a test give state-dir a non-empty default, so that the default shows up in
// the usage text.
Parsed ParseGlobal(std::vector<std::string> args, std::string state_default = "") {
  std::ostringstream err;
  FlagSet fs("fernquill", err);
  Parsed p;
  fs.String("api", &p.api, "https://x/api/v1", "FernQuill API base URL");
  fs.String("state-dir", &p.state, state_default, "local FernQuill state directory");
  p.status = fs.Parse(args);
  p.rest = fs.Args();
  p.err = err.str();
  return p;
}

// Flags are listed in name order, each with a type word and its usage on the next line; only api
// shows a default, since state-dir's default is empty.
const char kUsage[] =
    "Usage of fernquill:\n"
    "  -api string\n"
    "    \tFernQuill API base URL (default \"https://x/api/v1\")\n"
    "  -state-dir string\n"
    "    \tlocal FernQuill state directory\n";

TEST(FlagSetTest, ValueForms) {
  // All four spellings (one or two dashes, value given separately or after '=') must give the same
  // value and leftovers.
  for (auto args : std::vector<std::vector<std::string>>{
           {"-api", "U", "cmd"}, {"--api", "U", "cmd"}, {"-api=U", "cmd"}, {"--api=U", "cmd"}}) {
    Parsed p = ParseGlobal(args);
    ASSERT_TRUE(p.status.ok());
    EXPECT_EQ(p.api, "U");
    EXPECT_EQ(p.rest, std::vector<std::string>{"cmd"});
  }
}

TEST(FlagSetTest, StopRules) {
  EXPECT_EQ(ParseGlobal({"--", "--version"}).rest, std::vector<std::string>{"--version"});
  EXPECT_EQ(ParseGlobal({"-", "x"}).rest, (std::vector<std::string>{"-", "x"}));
  EXPECT_EQ(ParseGlobal({"news", "--api", "X"}).rest,
            (std::vector<std::string>{"news", "--api", "X"}));
  EXPECT_EQ(ParseGlobal({"--api", "--", "x"}).api, "--");  // the next argument is the value
}

TEST(FlagSetTest, Diagnostics) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Each failing case must write its message followed by the full usage.
  const Case cases[] = {
      {{"--version"}, "flag provided but not defined: -version"},
      {{"--state-dir"}, "flag needs an argument: -state-dir"},
      {{"---api", "x"}, "bad flag syntax: ---api"},
      {{"-=x"}, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    Parsed p = ParseGlobal(c.args);
    ASSERT_FALSE(p.status.ok());
    EXPECT_EQ(p.status.error().message(), c.message);
    EXPECT_EQ(p.err, c.message + "\n" + kUsage);
  }
  // Help writes only the usage, with no message line, yet still returns an error.
  Parsed help = ParseGlobal({"--help"});
  EXPECT_EQ(help.status.error().message(), "flag: help requested");
  EXPECT_EQ(help.err, kUsage);
  // A default containing a space and quotes is printed Go-quoted, with the inner quotes escaped.
  Parsed with_default = ParseGlobal({"-h"}, "/s \"q\"");
  EXPECT_NE(with_default.err.find("state directory (default \"/s \\\"q\\\"\")\n"),
            std::string::npos);
}

TEST(FlagSetTest, IntValues) {
  auto parse = [](std::string v, int64_t* out, std::string* err_text) {
    std::ostringstream err;
    FlagSet fs("news", err);
    fs.Int("limit", out, 10, "number of entries");
    std::vector<std::string> args = {"--limit", v};
    Status st = fs.Parse(args);
    *err_text = err.str();
    return st;
  };
  int64_t n;
  std::string err;
  ASSERT_TRUE(parse("0x10", &n, &err).ok());
  EXPECT_EQ(n, 16);
  ASSERT_TRUE(parse("-5", &n, &err).ok());
  EXPECT_EQ(n, -5);
  Status bad = parse("abc", &n, &err);
  EXPECT_EQ(bad.error().message(), "invalid value \"abc\" for flag -limit: parse error");
  EXPECT_EQ(err,
            "invalid value \"abc\" for flag -limit: parse error\nUsage of news:\n  -limit int\n"
            "    \tnumber of entries (default 10)\n");
  // Twenty nines exceed the int64 range, so the range error is reported rather than a parse error.
  EXPECT_EQ(parse("99999999999999999999", &n, &err).error().message(),
            "invalid value \"99999999999999999999\" for flag -limit: value out of range");
  EXPECT_EQ(*ParseGoInt("-9223372036854775808"), INT64_MIN);
  // Underscores are accepted only with a base prefix: plain decimal "1_000" fails, "0x_1F" is 31,
  // and a leading zero makes "010" octal 8.
  EXPECT_FALSE(ParseGoInt("1_000").ok());
  EXPECT_EQ(*ParseGoInt("0x_1F"), 31);
  EXPECT_EQ(*ParseGoInt("010"), 8);
}

}  // namespace
}  // namespace fq

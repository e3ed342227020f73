/*
 * Tests for the URL helpers in api/url.h. The two escaping functions are checked against one
 * shared table, and ParseURL is checked for how it splits components, for round-tripping through
 * String() and for its Go-style error texts. StatusLine is checked with codes that have a reason
 * phrase and one that has none. Table loops stream the input into each failure message, so a
 * failing row names itself.
 */
#include "api/url.h"

#include <gtest/gtest.h>

namespace fq::api {
namespace {

TEST(EscapeTest, PathSegmentAndForm) {
  struct Case {
    std::string in, path, form;
  };
  // Each row holds the input, the expected PathEscape result and the expected QueryEscape result.
  // The ":@&=+$" and "a b&c" rows show where the two differ: a path segment keeps those characters
  // and writes a space as %20, while the form encoding escapes them and writes a space as "+".
  const Case cases[] = {
      {"abc-_.~XYZ09", "abc-_.~XYZ09", "abc-_.~XYZ09"},
      {"a b", "a%20b", "a+b"},
      {"a/b", "a%2Fb", "a%2Fb"},
      {":@&=+$", ":@&=+$", "%3A%40%26%3D%2B%24"},
      {";,?#%", "%3B%2C%3F%23%25", "%3B%2C%3F%23%25"},
      {"a b&c", "a%20b&c", "a+b%26c"},
      {"夹", "%E5%A4%B9", "%E5%A4%B9"},
      {std::string("\x00\xff", 2), "%00%FF", "%00%FF"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PathEscape(c.in), c.path) << c.in;
    EXPECT_EQ(QueryEscape(c.in), c.form) << c.in;
  }
}

TEST(ParseURLTest, ComponentsAndRoundTrip) {
  // The upper-case scheme comes back lower-cased, while the host keeps its case and port, so
  // String() reproduces the input except for the scheme.
  auto u = ParseURL("HTTPS://user:pw@Example.com:8443/a/b%20c/?x=1#frag");
  ASSERT_TRUE(u.ok()) << u.error().message();
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->userinfo, "user:pw");
  EXPECT_EQ(u->host, "Example.com:8443");
  EXPECT_EQ(u->path, "/a/b%20c/");
  EXPECT_EQ(u->raw_query, "x=1");
  EXPECT_EQ(u->fragment, "frag");
  EXPECT_EQ(u->String(), "https://user:pw@Example.com:8443/a/b%20c/?x=1#frag");

  auto v6 = ParseURL("http://[::1]:80/x");
  ASSERT_TRUE(v6.ok());
  EXPECT_EQ(v6->host, "[::1]:80");
}

TEST(ParseURLTest, Errors) {
  struct Case {
    const char* in;
    const char* msg;
  };
  // A null msg marks input that must parse, such as "a:b/c" with an opaque part.
  const Case cases[] = {
      {"://x", "parse \"://x\": missing protocol scheme"},
      {"http://x/\x01", "parse \"http://x/\\x01\": net/url: invalid control character in URL"},
      {"http://x/%zz", "parse \"http://x/%zz\": invalid URL escape \"%zz\""},
      {"http://x:port/", "parse \"http://x:port/\": invalid port \":port\" after host"},
      {"a:b/c", nullptr},  // a scheme "a" with an opaque rest
      {"1a:b/c", "parse \"1a:b/c\": first path segment in URL cannot contain colon"},
  };
  for (const Case& c : cases) {
    auto u = ParseURL(c.in);
    if (c.msg == nullptr) {
      EXPECT_TRUE(u.ok()) << c.in;
    } else {
      ASSERT_FALSE(u.ok()) << c.in;
      EXPECT_EQ(u.error().message(), c.msg);
    }
  }
}

TEST(StatusLineTest, StandardReasonPhrases) {
  EXPECT_EQ(StatusLine(404), "404 Not Found");
  EXPECT_EQ(StatusLine(502), "502 Bad Gateway");
  // 418 has a standard phrase; 299 has none, so only the bare code is expected.
  EXPECT_EQ(StatusLine(418), "418 I'm a teapot");
  EXPECT_EQ(StatusLine(299), "299");
}

}  // namespace
}  // namespace fq::api

/*
 * Tests the catalog client against a FakeTransport that answers canned responses by full URL and
 * records every URL requested. A Fixture pairs a fresh fake with a client on a fixed test base,
 * and most tests build one per case so that request logs stay separate. The cases cover base
 * normalization, query and path escaping, and the messages for JSON success and failure. They also
 * check each body limit at its bound and one byte past it, and the wrapping of transport,
 * deadline, scheme and parse failures. The rest cover redirect chain length, lab URL derivation
 * and the rule that lab downloads stay on the lab origin.
 */
#include "api/client.h"

#include <gtest/gtest.h>

#include "api/fake_transport.h"

namespace fq::api {
namespace {

constexpr const char* kBase = "http://catalog.test/fernquill/api/v1";

// Serve prefixes kBase to the path, while Redirect takes full URLs so that its targets can sit on
// other origins.
struct Fixture {
  std::shared_ptr<FakeTransport> fake = std::make_shared<FakeTransport>();
  Client client = Client::New(kBase, fake);
  void Serve(const std::string& path, int status, std::string body) {
    FakeTransport::Canned c;
    c.status = status;
    c.body = std::move(body);
    fake->Serve(std::string(kBase) + path, std::move(c));
  }
  // The status defaults to 302, one of the statuses the client follows.
  void Redirect(const std::string& from, const std::string& to, int status = 302) {
    FakeTransport::Canned c;
    c.status = status;
    c.location = to;
    fake->Serve(from, std::move(c));
  }
};

TEST(ClientTest, NewNormalizesTheBase) {
  // The three trailing slashes go, blank bases pick the default, and leading whitespace in a
  // non-blank base is kept as it is.
  EXPECT_EQ(Client::New("http://h/fernquill/api/v1///").BaseURL(), "http://h/fernquill/api/v1");
  EXPECT_EQ(Client::New("   ").BaseURL(), kDefaultBaseURL);
  EXPECT_EQ(Client::New("").BaseURL(), kDefaultBaseURL);
  EXPECT_EQ(Client::New(" http://h/api/v1/").BaseURL(), " http://h/api/v1");
}

TEST(ClientTest, SearchBuildsTheQueryString) {
  struct Case {
    int64_t limit;
    const char* sent;
  };
  // Limits outside 1..100 are sent as 50; both bounds are sent unchanged.
  const Case cases[] = {{0, "50"}, {-5, "50"}, {101, "50"}, {100, "100"}, {1, "1"}};
  for (const Case& c : cases) {
    Fixture f;
    (void)f.client.Search(Deadline::None(), "a b&c", c.limit);
    // The result is ignored: only the sent URL matters here. In the query, a space becomes "+" and
    // "&" becomes %26.
    ASSERT_EQ(f.fake->requests().size(), 1u);
    EXPECT_EQ(f.fake->requests()[0], std::string(kBase) + "/skills?limit=" + c.sent + "&q=a+b%26c");
  }
}

TEST(ClientTest, IdsAreEscapedAsOnePathSegment) {
  Fixture f;
  (void)f.client.Skill(Deadline::None(), "a/b c;d:e@f");
  (void)f.client.Manifest(Deadline::None(), "x y");
  (void)f.client.Download(Deadline::None(), "../z");
  // "/", " " and ";" are escaped while ":" and "@" stay, so each id stays within one path segment.
  const std::vector<std::string> want = {
      std::string(kBase) + "/skills/a%2Fb%20c%3Bd:e@f",
      std::string(kBase) + "/skills/x%20y/manifest",
      std::string(kBase) + "/skills/..%2Fz/download",
  };
  EXPECT_EQ(f.fake->requests(), want);
}

TEST(ClientTest, DecodesSuccessBodies) {
  Fixture f;
  // The text after the first value is ignored, and a JSON null leaves CurrentRank empty.
  f.Serve("/skills/demo", 200, R"({"id":"demo","currentRank":null,"new":1} trailing text)");
  f.Serve("/health", 200, R"({"ok":true})");
  auto skill = f.client.Skill(Deadline::None(), "demo");
  ASSERT_TRUE(skill.ok()) << skill.error().message();
  EXPECT_EQ(skill->ID, "demo");
  EXPECT_FALSE(skill->CurrentRank.has_value());
  EXPECT_TRUE(f.client.Health(Deadline::None()).ok());
}

TEST(ClientTest, JSONFailures) {
  struct Case {
    int status;
    std::string body;
    std::string msg;
  };
  // pad ends 9 bytes before 20 MiB, so the 10-byte value {"id":"x"} would end one byte past the
  // limit and is cut off.
  const std::string pad(kMaxJSONBody - 9, ' ');
  // With error statuses the message is the API's English text when it is non-empty, otherwise the
  // status line, whatever the body holds.
  const Case cases[] = {
      {200, "", "invalid API response: "},
      {200, R"({"id":"x","currentRank":3.5})", "invalid API response: "},
      {200, R"({"score":"high"})", "invalid API response: "},
      // The value must end within the first 20 MiB; padding pushes its end beyond.
      {200, pad + R"({"id":"x"})", "invalid API response: "},
      {404, R"({"error":{"code":"nf","message":{"zh-CN":"没有","en":"skill not found"}}})",
       "FernQuill API: skill not found"},
      {404, R"({"error":{"code":"nf","message":{"zh-CN":"没有","en":""}}})",
       "FernQuill API: 404 Not Found"},
      {404, R"({"error":{"code":"nf"}})", "FernQuill API: 404 Not Found"},
      {502, "<html>Bad gateway</html>", "FernQuill API: 502 Bad Gateway"},
      {500, "", "FernQuill API: 500 Internal Server Error"},
      // An error body is read only to 1 MiB: a message beyond it is not seen.
      {503, std::string(kMaxErrorBody, ' ') + R"({"error":{"message":{"en":"late"}}})",
       "FernQuill API: 503 Service Unavailable"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Serve("/skills/x", c.status, c.body);
    auto got = f.client.Skill(Deadline::None(), "x");
    ASSERT_FALSE(got.ok()) << c.body.substr(0, 60);
    EXPECT_EQ(got.error().message().substr(0, c.msg.size()), c.msg) << c.body.substr(0, 60);
    // For status 200 the decoder's message follows the prefix, so only the prefix is compared;
    // error statuses must match in full.
    if (c.status != 200) {
      EXPECT_EQ(got.error().message(), c.msg);
    }
  }
}

TEST(ClientTest, JSONValueEndingExactlyAtTheLimitIsAccepted) {
  Fixture f;
  const std::string doc = R"({"id":"x"})";
  // Here the value ends exactly at byte 20 MiB, one byte earlier than in the pad case; the garbage
  // after it lies outside what is kept.
  f.Serve("/skills/x", 200, std::string(kMaxJSONBody - doc.size(), ' ') + doc + "garbage");
  EXPECT_TRUE(f.client.Skill(Deadline::None(), "x").ok());
}

TEST(ClientTest, HealthNotOk) {
  Fixture f;
  f.Serve("/health", 200, R"({"ok":false})");
  EXPECT_EQ(f.client.Health(Deadline::None()).error().message(),
            "API health check returned not-ok");
  // An empty object also counts as not ok.
  f.Serve("/health", 200, R"({})");
  EXPECT_EQ(f.client.Health(Deadline::None()).error().message(),
            "API health check returned not-ok");
}

TEST(ClientTest, TransportFailuresAreWrapped) {
  Fixture f;
  FakeTransport::Canned broken;
  broken.error = Error("dial tcp 127.0.0.1:9: connect: connection refused");
  f.fake->Serve(std::string(kBase) + "/rankings", broken);
  f.fake->Serve(std::string(kBase) + "/skills/x/download", broken);
  // GetJSON adds the "request failed" prefix to the transport error, while Download returns it
  // without one.
  Status st = f.client.GetJSON(Deadline::None(), "/rankings", [](const Json&) { return Ok(); });
  EXPECT_EQ(st.error().message(), "request failed: Get \"" + std::string(kBase) +
                                      "/rankings\": dial tcp 127.0.0.1:9: connect: "
                                      "connection refused");
  // Download returns the transport failure unwrapped.
  EXPECT_EQ(f.client.Download(Deadline::None(), "x").error().message(),
            "Get \"" + std::string(kBase) +
                "/skills/x/download\": dial tcp 127.0.0.1:9: connect: connection refused");

  // A deadline of zero length has already passed at the call; the error keeps the
  // kDeadlineExceeded kind through both wrappers.
  Deadline expired = Deadline::After(std::chrono::milliseconds(0));
  Status late = f.client.Health(expired);
  EXPECT_TRUE(late.error().Is(ErrorKind::kDeadlineExceeded));
  EXPECT_EQ(late.error().message(),
            "request failed: Get \"" + std::string(kBase) + "/health\": context deadline exceeded");

  // The scheme check runs inside Fetch and is wrapped; the bad port below fails ParseURL in
  // GetJSON before Fetch and is not.
  Client ftp = Client::New("ftp://h/api/v1", f.fake);
  EXPECT_EQ(ftp.Health(Deadline::None()).error().message(),
            "request failed: Get \"ftp://h/api/v1/health\": unsupported protocol scheme \"ftp\"");
  Client bad = Client::New("http://h:x/api/v1", f.fake);
  EXPECT_EQ(bad.Health(Deadline::None()).error().message(),
            "parse \"http://h:x/api/v1/health\": invalid port \":x\" after host");
}

TEST(ClientTest, DownloadLimitsAndFailures) {
  Fixture f;
  // The client keeps kMaxPackage + 1 bytes, which is how exactly 10 MiB passes and one byte more
  // fails.
  f.Serve("/skills/exact/download", 200, std::string(kMaxPackage, 'z'));
  f.Serve("/skills/over/download", 200, std::string(kMaxPackage + 1, 'z'));
  // The body is cut to 4096 bytes before trimming, so the three leading whitespace bytes cost
  // three 'e's and 4093 remain.
  f.Serve("/skills/gone/download", 404, "  \n" + std::string(5000, 'e') + "\n");
  f.Serve("/skills/empty/download", 500, " \n");
  auto exact = f.client.Download(Deadline::None(), "exact");
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), static_cast<size_t>(kMaxPackage));
  EXPECT_EQ(f.client.Download(Deadline::None(), "over").error().message(),
            "download exceeds 10 MiB safety limit");
  EXPECT_EQ(f.client.Download(Deadline::None(), "gone").error().message(),
            "download failed: 404 Not Found " + std::string(4096 - 3, 'e'));
  // A body of only whitespace trims to nothing, leaving the space after the status line.
  EXPECT_EQ(f.client.Download(Deadline::None(), "empty").error().message(),
            "download failed: 500 Internal Server Error ");
}

TEST(ClientTest, RedirectChainsStopAtTenRequests) {
  // hop i redirects to hop i+1; the chain of `hops` redirects ends in a record.
  auto chain = [](int hops) {
    // chain(h) adds h redirects from /skills/x through /hop1, /hop2 and on to /hopH, alternating
    // 301 and 307; /hopH answers the record.
    Fixture f;
    for (int i = 0; i < hops; i++) {
      std::string from = std::string(kBase) + (i == 0 ? "/skills/x" : "/hop" + std::to_string(i));
      f.Redirect(from, std::string(kBase) + "/hop" + std::to_string(i + 1), i % 2 ? 307 : 301);
    }
    f.Serve("/hop" + std::to_string(hops), 200, R"({"id":"end"})");
    auto got = f.client.Skill(Deadline::None(), "x");
    return std::make_pair(got.ok() ? std::string("ok") : got.error().message(),
                          f.fake->requests().size());
  };
  // Nine redirects plus the answer make ten requests and succeed. Ten redirects fail after ten
  // requests, naming /hop10, which was never sent.
  EXPECT_EQ(chain(9), std::make_pair(std::string("ok"), size_t{10}));
  EXPECT_EQ(chain(10), std::make_pair("request failed: Get \"" + std::string(kBase) +
                                          "/hop10\": stopped after 10 redirects",
                                      size_t{10}));
  // Other origins are fine for catalog requests.
  Fixture f;
  // Catalog calls pass no origin, so a redirect to another host and scheme is followed.
  f.Redirect(std::string(kBase) + "/skills/y", "https://mirror.test/skills/y");
  FakeTransport::Canned c;
  c.body = R"({"id":"y"})";
  f.fake->Serve("https://mirror.test/skills/y", c);
  EXPECT_TRUE(f.client.Skill(Deadline::None(), "y").ok());
}

TEST(ClientTest, LabURL) {
  struct Case {
    const char* base;
    const char* want;  // URL, or the error message
    bool ok;
  };
  const Case cases[] = {
      {"https://fernquill.dev/fernquill/api/v1", "https://fernquill.dev/fernquill/labs/m1.zip",
       true},
      {"http://u:p@127.0.0.1:8080/x/api/v1/?q=1#f", "http://u:p@127.0.0.1:8080/x/labs/m1.zip",
       true},
      {"HTTP://h/api/v1", "http://h/labs/m1.zip", true},
      {"http://h/api/v2", "API base URL must end with /api/v1 to locate official labs", false},
      {"http://h/fernquill", "API base URL must end with /api/v1 to locate official labs", false},
      {"ftp://h/api/v1", "unsupported API URL scheme \"ftp\"", false},
      {"h/api/v1", "unsupported API URL scheme \"\"", false},
      {"http://h:x/api/v1",
       "invalid API base URL: parse \"http://h:x/api/v1\": invalid port "
       "\":x\" after host",
       false},
  };
  for (const Case& c : cases) {
    auto got = Client::New(c.base, std::make_shared<FakeTransport>()).LabURL("m1");
    EXPECT_EQ(got.ok(), c.ok) << c.base;
    EXPECT_EQ(got.ok() ? *got : got.error().message(), c.want) << c.base;
  }
  EXPECT_EQ(*Client::New("http://h/api/v1").LabURL("a b/c"), "http://h/labs/a%20b%2Fc.zip");
}

TEST(ClientTest, LabDownloadsStayOnTheLabOrigin) {
  const std::string lab = "http://catalog.test/fernquill/labs/m1.zip";
  struct Case {
    std::string target;
    bool ok;
  };
  // A host that differs only in letter case keeps the origin; a different host, scheme or port
  // leaves it.
  const Case cases[] = {
      {"http://catalog.test/mirror/m1.zip", true},
      {"http://CATALOG.test/mirror/m1.zip", true},
      {"http://other.test/m1.zip", false},
      {"https://catalog.test/mirror/m1.zip", false},
      {"http://catalog.test:8080/mirror/m1.zip", false},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.Redirect(lab, c.target);
    FakeTransport::Canned archive;
    archive.body = "PK-bytes";
    f.fake->Serve(c.target, archive);
    auto got = f.client.DownloadLab(Deadline::None(), "m1");
    if (c.ok) {
      ASSERT_TRUE(got.ok()) << c.target << ": " << got.error().message();
      EXPECT_EQ(got->bytes, "PK-bytes");
      EXPECT_EQ(got->url, lab);  // the computed URL, not the redirected one
    } else {
      ASSERT_FALSE(got.ok()) << c.target;
      EXPECT_EQ(got.error().message(),
                "download official lab: Get \"" + c.target +
                    "\": official lab download redirected to a different origin");
      EXPECT_EQ(f.fake->requests().size(), 1u);  // the refused hop was never sent
    }
  }
}

TEST(ClientTest, LabDownloadLimits) {
  const std::string lab = "http://catalog.test/fernquill/labs/m1.zip";
  Fixture f;
  // A declared length above the limit fails before the body is read: the fake hands out
  // only what the client asks to keep, so an empty body proves nothing was read.
  struct Declared : FakeTransport {
    // kept stays -1 until a response succeeds, then records how many body bytes the fake handed
    // back under the client's limit.
    int64_t kept = -1;
    Result<HttpResponse> Get(const HttpRequest& r) override {
      auto res = FakeTransport::Get(r);
      if (res.ok()) kept = static_cast<int64_t>(res->body.size());
      return res;
    }
  };
  auto declared = std::make_shared<Declared>();
  FakeTransport::Canned big;
  big.body = std::string(1000, 'x');
  // A declared length one byte over the limit makes body_limit return 0, so kept ends at 0 and the
  // size error comes from the declared length.
  big.content_length = kMaxLabArchive + 1;
  declared->Serve(lab, big);
  auto got = Client::New(kBase, declared).DownloadLab(Deadline::None(), "m1");
  EXPECT_EQ(got.error().message(), "lab download exceeds 64 MiB safety limit");
  EXPECT_EQ(declared->kept, 0);

  // At exactly the limit, both the declared and the received size pass.
  FakeTransport::Canned exact;
  exact.body = std::string(kMaxLabArchive, 'x');
  exact.content_length = kMaxLabArchive;
  f.fake->Serve(lab, exact);
  EXPECT_TRUE(f.client.DownloadLab(Deadline::None(), "m1").ok());
  // With no declared length, the oversize body is caught by its received length of kMaxLabArchive
  // + 1 bytes.
  FakeTransport::Canned undeclared;
  undeclared.body = std::string(kMaxLabArchive + 1, 'x');
  f.fake->Serve(lab, undeclared);
  EXPECT_EQ(f.client.DownloadLab(Deadline::None(), "m1").error().message(),
            "lab download exceeds 64 MiB safety limit");

  FakeTransport::Canned missing;
  missing.status = 404;
  missing.body = "  no such lab\n";
  f.fake->Serve(lab, missing);
  // The 404 body is trimmed of surrounding whitespace before it is quoted after the status line.
  EXPECT_EQ(f.client.DownloadLab(Deadline::None(), "m1").error().message(),
            "lab download failed: 404 Not Found no such lab");
  // A base that does not end in /api/v1 fails in LabURL, before any request is made.
  EXPECT_EQ(
      Client::New("http://h/api/v2", f.fake).DownloadLab(Deadline::None(), "m1").error().message(),
      "API base URL must end with /api/v1 to locate official labs");
}

}  // namespace
}  // namespace fq::api

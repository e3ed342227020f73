// The client over the real libcurl transport against an HTTP server in this process:
// deadlines and time limits that end a request in flight, and the download limits.
#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "api/client.h"

namespace fq::api {
namespace {

using std::chrono::milliseconds;

class LoopbackServer {
 public:
  LoopbackServer() {
    // bind_to_any_port returns the chosen port; Origin and Base build every test URL from it.
    port_ = server_.bind_to_any_port("127.0.0.1");
    // listen_after_bind blocks, so it runs on the thread; the polling loop below keeps the test
    // from sending a request before the server is up.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(milliseconds(1));
  }
  ~LoopbackServer() {
    // Set before stop(): a handler sleeping in Stall sees it within about 10 ms, otherwise stop
    // and join would wait up to five seconds.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  // The host parameter names the same server under another host, such as "localhost", which the
  // client counts as a different origin while still reaching this port.
  std::string Origin(const char* host = "127.0.0.1") const {
    return std::string("http://") + host + ":" + std::to_string(port_);
  }
  // The API root the client builds its paths under, e.g. Base() + "/health".
  std::string Base() const { return Origin() + "/fernquill/api/v1"; }
  /// Sleeps up to `d`, returning early when the server stops.
  void Stall(milliseconds d) const {
    auto until = std::chrono::steady_clock::now() + d;
    // Sleeps in 10 ms steps rather than once, so that stopping_ is checked between steps.
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  // Atomic because handler threads read it while the test thread writes it in the destructor.
  std::atomic<bool> stopping_{false};
};

// A body that starts at once and then stalls for five seconds.
void ServeSlowBody(LoopbackServer& s, const std::string& path) {
  s.server().Get(path, [&s](const httplib::Request&, httplib::Response& res) {
    // Chunked, so no length is declared and the client can only find the body unfinished by
    // waiting.
    res.set_chunked_content_provider("application/json",
                                     [&s](size_t offset, httplib::DataSink& sink) {
                                       // The first call (offset 0) sends 6 bytes, so the head and
                                       // part of the body have arrived before the stall and the
                                       // limit must end a transfer already reading its body.
                                       if (offset == 0) return sink.write("{\"ok\":", 6);
                                       // Later calls stall up to five seconds, or until the server
                                       // stops, then end the body.
                                       s.Stall(milliseconds(5000));
                                       sink.done();
                                       return true;
                                     });
  });
}

// A 300 ms deadline against a five-second stall must fail with the deadline message and kind, and
// well before the stall ends.
TEST(CurlTransportTest, DeadlineEndsARequestDuringTheBody) {
  LoopbackServer s;
  ServeSlowBody(s, "/fernquill/api/v1/health");
  Client client = Client::New(s.Base());
  auto start = std::chrono::steady_clock::now();
  Status st = client.Health(Deadline::After(milliseconds(300)));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(),
            "request failed: Get \"" + s.Base() + "/health\": context deadline exceeded");
  EXPECT_TRUE(st.error().Is(ErrorKind::kDeadlineExceeded));
  EXPECT_LT(took, milliseconds(3000));
}

// No deadline, only the client's 300 ms request limit: the message must name that limit, not the
// deadline, so the transport tells the two apart.
TEST(CurlTransportTest, RequestTimeLimitEndsASlowBody) {
  LoopbackServer s;
  ServeSlowBody(s, "/fernquill/api/v1/skills/x/download");
  Client client = Client::New(s.Base());
  client.SetRequestTimeout(milliseconds(300));
  auto start = std::chrono::steady_clock::now();
  auto got = client.Download(Deadline::None(), "x");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(),
            "Get \"" + s.Base() + "/skills/x/download\": request time limit exceeded");
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
}

TEST(CurlTransportTest, ConnectionRefused) {
  int port;
  {
    LoopbackServer s;
    // The port is the text after the last colon of the origin; the server is gone after this
    // block, so nothing listens on it.
    port = std::stoi(s.Origin().substr(s.Origin().rfind(':') + 1));
  }
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/api/v1";
  Status st = Client::New(base).Health(Deadline::After(milliseconds(5000)));
  // The Go-style "dial tcp host:port: connect: ..." text is built from the OS errno of the failed
  // connect.
  EXPECT_EQ(st.error().message(), "request failed: Get \"" + base +
                                      "/health\": dial tcp 127.0.0.1:" + std::to_string(port) +
                                      ": connect: connection refused");
}

TEST(CurlTransportTest, PackageLimitOverHTTP) {
  LoopbackServer s;
  s.server().Get("/fernquill/api/v1/skills/(\\w+)/download",
                 [](const httplib::Request& req, httplib::Response& res) {
                   // The comparison yields a bool, adding one byte only for "over".
                   size_t n = static_cast<size_t>(kMaxPackage) + (req.matches[1] == "over");
                   res.set_content(std::string(n, 'p'), "application/zip");
                 });
  Client client = Client::New(s.Base());
  auto exact = client.Download(Deadline::None(), "exact");
  ASSERT_TRUE(exact.ok()) << exact.error().message();
  // 10485760 is 10 × 1024 × 1024, the full 10 MiB the limit allows.
  EXPECT_EQ(exact->size(), 10485760u);
  EXPECT_EQ(client.Download(Deadline::None(), "over").error().message(),
            "download exceeds 10 MiB safety limit");
}

TEST(CurlTransportTest, LabArchiveLimitsOverHTTP) {
  LoopbackServer s;
  // Declares one byte too many and then sends nothing: only a refusal before reading the
  // body returns quickly.
  s.server().Get(
      "/fernquill/labs/declared.zip", [&s](const httplib::Request&, httplib::Response& res) {
        // The provider sends nothing and returns false after the stall, which ends the connection.
        res.set_content_provider(static_cast<size_t>(kMaxLabArchive) + 1, "application/zip",
                                 [&s](size_t, size_t, httplib::DataSink&) {
                                   s.Stall(milliseconds(5000));
                                   return false;
                                 });
      });
  // No declared length: limited while reading.
  s.server().Get("/fernquill/labs/stream.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/zip", [](size_t offset, httplib::DataSink& sink) {
      // With a 64 MiB limit, 64 full 1 MiB chunks are sent, then a 1-byte chunk; offset counts the
      // bytes sent so far.
      const size_t total = static_cast<size_t>(kMaxLabArchive) + 1;
      if (offset >= total) {
        sink.done();
        return true;
      }
      std::string chunk(std::min<size_t>(1 << 20, total - offset), 'l');
      return sink.write(chunk.data(), chunk.size());
    });
  });
  s.server().Get("/fernquill/labs/moved.zip",
                 [&s](const httplib::Request&, httplib::Response& res) {
                   // Same port but host "localhost", so the client sees another origin and refuses
                   // to follow.
                   res.set_redirect(s.Origin("localhost") + "/fernquill/labs/stream.zip");
                 });
  s.server().Get(
      "/fernquill/labs/relative.zip",
      [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/mirror/ok.zip"); });
  s.server().Get("/mirror/ok.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("PK", "application/zip");
  });
  Client client = Client::New(s.Base());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.DownloadLab(Deadline::None(), "declared").error().message(),
            "lab download exceeds 64 MiB safety limit");
  // Under three seconds shows that the declared length was refused before any body was read.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(3000));
  EXPECT_EQ(client.DownloadLab(Deadline::None(), "stream").error().message(),
            "lab download exceeds 64 MiB safety limit");
  EXPECT_EQ(client.DownloadLab(Deadline::None(), "moved").error().message(),
            "download official lab: Get \"" + s.Origin("localhost") +
                "/fernquill/labs/stream.zip\": official lab download redirected to a different "
                "origin");
  auto relative = client.DownloadLab(Deadline::None(), "relative");
  ASSERT_TRUE(relative.ok()) << relative.error().message();
  EXPECT_EQ(relative->bytes, "PK");
  // The result reports the lab URL that was asked for, not the mirror it was redirected to.
  EXPECT_EQ(relative->url, s.Origin() + "/fernquill/labs/relative.zip");
}

}  // namespace
}  // namespace fq::api

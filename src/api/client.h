#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/transport.h"
#include "api/url.h"
#include "base/deadline.h"
#include "base/error.h"
#include "base/json_reader.h"
#include "model/catalog.h"

namespace fq::api {

/// The built-in catalog API base URL.
inline constexpr const char* kDefaultBaseURL = "https://fernquill.dev/fernquill/api/v1";

/// Size limits of what the client reads (decoded bytes).
inline constexpr int64_t kMaxJSONBody = 20 << 20;       ///< success bodies: the first 20 MiB
inline constexpr int64_t kMaxErrorBody = 1 << 20;       ///< error bodies: the first 1 MiB
inline constexpr int64_t kMaxPackage = 10 << 20;        ///< package archives
inline constexpr int64_t kMaxLabArchive = 64 << 20;     ///< official lab archives
inline constexpr int64_t kMaxQuotedFailureBody = 4096;  ///< body text quoted in failures
/// Requests in one redirect chain.
inline constexpr int kMaxRequestsPerChain = 10;

/// A downloaded official lab archive and the URL it was requested from.
struct LabArchive {
  std::string bytes;
  std::string url;
};

/// The catalog API client: the program's only network component. Every call observes the
/// command deadline on top of the client's own 30-second limit per request (connecting,
/// every redirect and the whole body). Redirects are followed by the client itself, at most
/// 10 requests per chain; lab downloads never leave the lab's origin. No response makes the
/// client hold more than its limit plus one byte.
///
/// Tests build a client over canned responses with a FakeTransport (api/fake_transport.h):
///
///   auto fake = std::make_shared<api::FakeTransport>();
///   api::Client client = api::Client::New("http://catalog.test/fernquill/api/v1", fake);
///   fake->Serve(client.BaseURL() + "/skills/demo", {.body = R"({"id":"demo"})"});
///   fake->Serve(client.BaseURL() + "/skills/demo/download", {.body = zip_bytes});
///
/// Unlisted URLs answer 404 with an API error body; `fake->requests()` lists what was asked.
class Client {
 public:
  /// Builds a client for a base URL over the real (libcurl) transport: an empty or blank
  /// base selects the built-in default, every trailing "/" is removed. No network access.
  static Client New(const std::string& base);
  /// The same over a transport of the caller's choosing (a FakeTransport in tests).
  static Client New(const std::string& base, std::shared_ptr<HttpTransport> transport);

  const std::string& BaseURL() const { return base_url_; }
  /// Replaces the 30-second limit per request (tests of the time limit use a short one).
  void SetRequestTimeout(std::chrono::milliseconds limit) { request_timeout_ = limit; }

  /// GET BaseURL + path and decode the JSON body of a success response with `decode`.
  /// Errors: "request failed: %w", "invalid API response: %w", "FernQuill API: %s".
  Status GetJSON(const Deadline& deadline, const std::string& path,
                 const std::function<Status(const Json&)>& decode);
  Status Health(const Deadline& deadline);
  /// Up to `limit` matching skills; a limit outside 1..100 asks for 50.
  Result<std::vector<model::Skill>> Search(const Deadline& deadline, const std::string& query,
                                           int64_t limit);
  Result<model::Skill> Skill(const Deadline& deadline, const std::string& id);
  Result<model::Manifest> Manifest(const Deadline& deadline, const std::string& id);
  /// The package archive bytes (at most 10 MiB).
  Result<std::string> Download(const Deadline& deadline, const std::string& id);
  /// The official lab URL of a module, derived from the base URL.
  Result<std::string> LabURL(const std::string& module) const;
  /// The official lab archive (at most 64 MiB); redirects may not leave the lab origin.
  Result<LabArchive> DownloadLab(const Deadline& deadline, const std::string& module);

 private:
  struct Fetched;
  /// Sends a GET for `url` and follows redirects; `origin`, when given, is the only origin
  /// the chain may visit. Every error is a transport failure.
  Result<Fetched> Fetch(const Deadline& deadline, const std::string& url,
                        const std::function<int64_t(const HttpHead&)>& body_limit,
                        const URL* origin);

  std::string base_url_;
  std::shared_ptr<HttpTransport> transport_;
  std::chrono::milliseconds request_timeout_ = std::chrono::seconds(30);
};

}  // namespace fq::api

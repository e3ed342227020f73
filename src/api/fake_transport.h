#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/transport.h"

namespace fq::api {

/// An HttpTransport that serves canned responses from memory, for unit tests of the client
/// and of everything built on it. It applies the request's body limit exactly as the real
/// transport does, so limit rules behave the same.
class FakeTransport : public HttpTransport {
 public:
  struct Canned {
    int status = 200;
    std::string body;
    /// The declared length; absent means "not declared".
    std::optional<int64_t> content_length;
    /// An absolute redirect target, sent as the Location header.
    std::string location;
    /// A transport failure instead of a response.
    std::optional<Error> error;
  };

  /// Serves `canned` for every GET of exactly `url` (replacing an earlier one).
  void Serve(const std::string& url, Canned canned) { canned_[url] = std::move(canned); }
  /// The URLs requested so far, in order.
  const std::vector<std::string>& requests() const { return requests_; }

  /// Unlisted URLs answer 404 with an API error body whose English message is "not found".
  Result<HttpResponse> Get(const HttpRequest& request) override;

 private:
  std::map<std::string, Canned> canned_;
  std::vector<std::string> requests_;
};

}  // namespace fq::api

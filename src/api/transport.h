#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/deadline.h"
#include "base/error.h"

namespace fq::api {

/// The head of one HTTP response: what is known before any body byte is read.
struct HttpHead {
  int status = 0;
  /// The declared body length; absent when the response does not declare one or when the
  /// body arrives compressed (its decoded length is then unknown).
  std::optional<int64_t> content_length;
  /// Whether the response carries a Location header (a redirect the client may follow).
  bool has_location = false;
};

/// One GET request, sent exactly as given: no redirect is followed by the transport.
struct HttpRequest {
  std::string url;
  /// The command deadline; when it expires the request ends with "context deadline exceeded".
  Deadline deadline;
  /// The end of the client's own time limit for the whole request chain.
  Deadline::Clock::time_point timeout_at = Deadline::Clock::time_point::max();
  /// Called once the head of the final (non-interim) response has arrived; returns how many
  /// body bytes to keep. The transport stops reading as soon as that many bytes arrived
  /// (0: read nothing), so no response makes it hold more than that.
  std::function<int64_t(const HttpHead&)> body_limit;
};

/// A response: its head, the redirect target when the response is a redirect with a
/// Location header (resolved against the request URL), and the body bytes kept.
struct HttpResponse {
  HttpHead head;
  std::string redirect_url;
  std::string body;
  /// Set when the transfer failed after the head arrived (a read failure of the body).
  std::optional<Error> body_error;
};

/// The HTTP layer under the catalog client. Abstract so that tests can serve canned
/// responses (FakeTransport) and the client's redirect, limit and error rules can be tested
/// without a network.
///
/// Contract of Get: send one GET request with the header "User-Agent: fernquill-cli/0.1" and
/// no other header of the program's own beyond the transfer encoding it accepts ("gzip",
/// decoded transparently, so body limits apply to the decoded bytes); return the response or
/// the transport error ("context deadline exceeded" when the deadline ended it).
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual Result<HttpResponse> Get(const HttpRequest& request) = 0;
};

/// The real transport on libcurl: HTTP and HTTPS only, the system's trusted certificates,
/// proxies from the standard environment variables, gzip decoding.
std::shared_ptr<HttpTransport> NewCurlTransport();

/// The user agent every request carries.
inline constexpr const char* kUserAgent = "fernquill-cli/0.1";

}  // namespace fq::api

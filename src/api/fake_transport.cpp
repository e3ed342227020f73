/*
 * Stands in for the libcurl transport in tests: it records each requested URL, then answers with
 * the response registered for that exact URL, or a 404 API error body, and cuts the body to what
 * the request's body_limit allows.
 */
#include "api/fake_transport.h"

#include <algorithm>

namespace fq::api {

Result<HttpResponse> FakeTransport::Get(const HttpRequest& request) {
  // Recorded before the deadline check, so expired requests still show in requests().
  requests_.push_back(request.url);
  if (request.deadline.Expired()) {
    return Error(Deadline::kExceededMessage, ErrorKind::kDeadlineExceeded);
  }
  auto it = canned_.find(request.url);
  Canned fallback;
  fallback.status = 404;
  fallback.body = R"({"error":{"code":"not_found","message":{"en":"not found"}}})";
  const Canned& c = it == canned_.end() ? fallback : it->second;
  if (c.error) return *c.error;
  HttpResponse response;
  response.head.status = c.status;
  response.head.content_length = c.content_length;
  response.head.has_location = !c.location.empty();
  response.redirect_url = c.location;
  int64_t keep =
      request.body_limit ? request.body_limit(response.head) : static_cast<int64_t>(c.body.size());
  // A negative limit counts as zero; a limit of 3 on body "abcdef" keeps "abc".
  keep = std::max<int64_t>(0, keep);
  response.body = c.body.substr(
      0, static_cast<size_t>(std::min<int64_t>(keep, static_cast<int64_t>(c.body.size()))));
  return response;
}

}  // namespace fq::api

/*
 * The catalog client: each public call builds a URL from the normalized base and passes it to
 * Fetch. Fetch sends GETs through the transport and follows redirects itself, then returns the
 * final response and its URL. GetJSON serves the JSON endpoints: it parses success bodies and
 * hands them to a decoder, and turns error bodies into the API's English message or the status
 * line. Download and DownloadLab read binary bodies and apply each size limit twice, once through
 * the body_limit callback the transport consults and again on the body received. DownloadLab also
 * pins its redirect chain to the origin of the URL that LabURL derives.
 */
#include "api/client.h"

#include "base/text.h"

namespace fq::api {

// The URL is kept because after redirects it differs from the one requested, and error messages
// and the lab origin check need the final one.
struct Client::Fetched {
  HttpResponse response;
  std::string url;  ///< the URL of the request that produced the response
};

Client Client::New(const std::string& base) {
  return New(base, NewCurlTransport());
}

Client Client::New(const std::string& base, std::shared_ptr<HttpTransport> transport) {
  Client c;
  c.base_url_ = IsBlank(base) ? std::string(kDefaultBaseURL) : base;
  while (!c.base_url_.empty() && c.base_url_.back() == '/') c.base_url_.pop_back();
  c.transport_ = std::move(transport);
  return c;
}

namespace {

bool IsSuccess(int status) {
  return status >= 200 && status <= 299;
}

// The statuses whose Location the client follows.
bool IsRedirect(const HttpHead& head) {
  const int s = head.status;
  // Anything else, such as a 300, or a 302 without Location, is handed back to the caller as the
  // final response.
  return head.has_location && (s == 301 || s == 302 || s == 303 || s == 307 || s == 308);
}

// A transport failure names the request it belongs to: Get "URL": cause.
Error RequestError(const std::string& url, Error cause) {
  return Error::Wrap("Get " + Quote(url), std::move(cause));
}

// The HTTP schemes and a host are needed before anything is sent.
Status CheckSendable(const URL& u) {
  // Checked on every hop, so a redirect to an unsupported scheme fails before it is sent.
  if (u.scheme != "http" && u.scheme != "https") {
    return Error("unsupported protocol scheme " + Quote(u.scheme));
  }
  if (u.host.empty()) return Error("http: no Host in request URL");
  return Ok();
}

// The body is cut to 4096 bytes before trimming, so leading whitespace counts against the limit:
// three whitespace bytes then 5000 'e's give 4093 'e's.
std::string FailureText(const std::string& body) {
  return std::string(TrimSpace(std::string_view(body).substr(0, kMaxQuotedFailureBody)));
}

}  // namespace

Result<Client::Fetched> Client::Fetch(const Deadline& deadline, const std::string& url,
                                      const std::function<int64_t(const HttpHead&)>& body_limit,
                                      const URL* origin) {
  HttpRequest request;
  request.deadline = deadline;
  // timeout_at is fixed once before the loop, so one limit covers every hop and every body in the
  // chain, alongside the caller's deadline.
  request.timeout_at = Deadline::Clock::now() + request_timeout_;
  // Redirect responses get a limit of 0, so no body is kept for a hop that will be followed; other
  // responses use the caller's limit.
  request.body_limit = [&body_limit](const HttpHead& head) -> int64_t {
    return IsRedirect(head) ? 0 : body_limit(head);
  };
  std::string current = url;
  // requests counts the hops already sent, including the one about to be sent in this pass.
  for (int requests = 1;; requests++) {
    auto parsed = ParseURL(current);
    if (!parsed.ok()) return RequestError(current, std::move(parsed).error());
    if (Status st = CheckSendable(*parsed); !st.ok()) {
      return RequestError(current, std::move(st).error());
    }
    request.url = current;
    auto got = transport_->Get(request);
    if (!got.ok()) return RequestError(current, std::move(got).error());
    HttpResponse& response = *got;
    // A redirect status whose target is empty ends the chain and is returned like any other
    // response.
    if (!IsRedirect(response.head) || response.redirect_url.empty()) {
      return Fetched{std::move(response), current};
    }
    // The redirect policy runs before the next hop is sent.
    const std::string& target = response.redirect_url;
    auto next = ParseURL(target);
    if (!next.ok()) return RequestError(target, std::move(next).error());
    // The origin check runs before the count check and before anything is sent, so a cross-origin
    // target is refused without a request. Catalog calls pass null and may be redirected anywhere.
    if (origin != nullptr && !SameOrigin(*next, *origin)) {
      return RequestError(target, Error("official lab download redirected to a different origin"));
    }
    // With a maximum of 10, nine redirects lead to a tenth request that may answer. A tenth
    // redirect fails here after ten requests and names the target that was never sent.
    if (requests >= kMaxRequestsPerChain) {
      return RequestError(target, Error("stopped after 10 redirects"));
    }
    current = target;
  }
}

Status Client::GetJSON(const Deadline& deadline, const std::string& path,
                       const std::function<Status(const Json&)>& decode) {
  const std::string url = base_url_ + path;
  // A malformed URL fails here with the bare parse error, before Fetch and without the "request
  // failed" wrapper.
  FQ_TRY(ParseURL(url));
  // Success bodies may keep up to 20 MiB and error bodies 1 MiB; a JSON value must end within what
  // is kept.
  auto fetched = Fetch(
      deadline, url,
      [](const HttpHead& head) { return IsSuccess(head.status) ? kMaxJSONBody : kMaxErrorBody; },
      nullptr);
  if (!fetched.ok()) return Error::Wrap("request failed", std::move(fetched).error());
  HttpResponse& response = fetched->response;
  if (IsSuccess(response.head.status)) {
    // A body read error fails only a successful response; for an error status the partial body is
    // still searched for a message.
    if (response.body_error) {
      return Error::Wrap("request failed",
                         RequestError(fetched->url, std::move(*response.body_error)));
    }
    auto value = ParseFirstJson(response.body);
    if (!value.ok()) return Error::Wrap("invalid API response", std::move(value).error());
    if (Status st = decode(*value); !st.ok()) {
      return Error::Wrap("invalid API response", std::move(st).error());
    }
    return Ok();
  }
  // An error body that cannot be read or decoded still gives the status line.
  model::APIError api_error;
  // Parse or decode failures are ignored: api_error stays empty and the status line is used
  // instead, e.g. "FernQuill API: 502 Bad Gateway".
  if (auto value = ParseFirstJson(response.body); value.ok()) {
    (void)model::DecodeAPIError(*value, &api_error);
  }
  const std::string& en = api_error.Message.EN;
  // An empty English message also falls back to the status line.
  return Error("FernQuill API: " + (en.empty() ? StatusLine(response.head.status) : en));
}

Status Client::Health(const Deadline& deadline) {
  model::HealthResponse health;
  FQ_TRY(
      GetJSON(deadline, "/health", [&](const Json& v) { return model::DecodeHealth(v, &health); }));
  // A body without an ok field fails here as well, as {} does in the tests.
  if (!health.OK) return Error("API health check returned not-ok");
  return Ok();
}

Result<std::vector<model::Skill>> Client::Search(const Deadline& deadline, const std::string& query,
                                                 int64_t limit) {
  // Out-of-range limits are replaced, not clamped: 0, -5 and 101 all send 50.
  if (limit < 1 || limit > 100) limit = 50;
  const std::string path =
      "/skills?limit=" + QueryEscape(std::to_string(limit)) + "&q=" + QueryEscape(query);
  model::SkillsResponse found;
  FQ_TRY(GetJSON(deadline, path,
                 [&](const Json& v) { return model::DecodeSkillsResponse(v, &found); }));
  return std::move(found.Items);
}

Result<model::Skill> Client::Skill(const Deadline& deadline, const std::string& id) {
  model::Skill skill;
  // PathEscape turns "/" into %2F, so "../z" is sent as "..%2Fz" and stays one path segment.
  FQ_TRY(GetJSON(deadline, "/skills/" + PathEscape(id),
                 [&](const Json& v) { return model::DecodeSkill(v, &skill); }));
  return skill;
}

Result<model::Manifest> Client::Manifest(const Deadline& deadline, const std::string& id) {
  model::Manifest manifest;
  FQ_TRY(GetJSON(deadline, "/skills/" + PathEscape(id) + "/manifest",
                 [&](const Json& v) { return model::DecodeManifest(v, &manifest); }));
  return manifest;
}

Result<std::string> Client::Download(const Deadline& deadline, const std::string& id) {
  const std::string url = base_url_ + "/skills/" + PathEscape(id) + "/download";
  FQ_TRY(ParseURL(url));
  FQ_ASSIGN_OR_RETURN(Fetched fetched, Fetch(
                                           deadline, url,
                                           [](const HttpHead& head) {
                                             // Success bodies keep one byte past kMaxPackage so
                                             // that an oversize package shows up by its length
                                             // below rather than being cut to exactly the limit.
                                             return IsSuccess(head.status) ? kMaxPackage + 1
                                                                           : kMaxQuotedFailureBody;
                                           },
                                           nullptr));
  HttpResponse& response = fetched.response;
  // The status is checked before body_error, so a failure status reports its status line even when
  // reading the body also failed.
  if (!IsSuccess(response.head.status)) {
    return Error("download failed: " + StatusLine(response.head.status) + " " +
                 FailureText(response.body));
  }
  if (response.body_error) return RequestError(fetched.url, std::move(*response.body_error));
  if (static_cast<int64_t>(response.body.size()) > kMaxPackage) {
    // kMaxPackage >> 20 turns bytes into MiB for the message: 10 << 20 gives 10.
    return Error("download exceeds " + std::to_string(kMaxPackage >> 20) + " MiB safety limit");
  }
  return std::move(response.body);
}

Result<std::string> Client::LabURL(const std::string& module) const {
  auto parsed = ParseURL(base_url_);
  if (!parsed.ok()) return Error::Wrap("invalid API base URL", std::move(parsed).error());
  URL u = std::move(parsed).value();
  if (u.scheme != "http" && u.scheme != "https") {
    return Error("unsupported API URL scheme " + Quote(u.scheme));
  }
  // Trailing slashes are dropped first, so a base ending in "/api/v1/" still matches.
  std::string path = u.path;
  while (!path.empty() && path.back() == '/') path.pop_back();
  constexpr std::string_view kAPIPath = "/api/v1";
  if (!EndsWith(path, kAPIPath)) {
    return Error("API base URL must end with /api/v1 to locate official labs");
  }
  u.path = path.substr(0, path.size() - kAPIPath.size()) + "/labs/" + PathEscape(module) + ".zip";
  u.raw_query.clear();
  u.force_query = false;
  u.fragment.clear();
  u.has_fragment = false;
  return u.String();
}

Result<LabArchive> Client::DownloadLab(const Deadline& deadline, const std::string& module) {
  FQ_ASSIGN_OR_RETURN(std::string lab_url, LabURL(module));
  // origin comes from the computed lab URL; Fetch refuses any hop outside it.
  FQ_ASSIGN_OR_RETURN(URL origin, ParseURL(lab_url));
  auto fetched = Fetch(
      deadline, lab_url,
      [](const HttpHead& head) -> int64_t {
        if (!IsSuccess(head.status)) return kMaxQuotedFailureBody;
        // A declared length above the limit is refused before any byte is read.
        if (head.content_length && *head.content_length > kMaxLabArchive) return 0;
        // One byte past the limit is kept, so an undeclared oversize body is caught by its length
        // below.
        return kMaxLabArchive + 1;
      },
      &origin);
  if (!fetched.ok()) return Error::Wrap("download official lab", std::move(fetched).error());
  auto final_url = ParseURL(fetched->url);
  // The final URL is compared against origin again after the chain, separately from Fetch's check
  // of each hop.
  if (!final_url.ok() || !SameOrigin(*final_url, origin)) {
    return Error("official lab download redirected to a different origin");
  }
  HttpResponse& response = fetched->response;
  if (!IsSuccess(response.head.status)) {
    return Error("lab download failed: " + StatusLine(response.head.status) + " " +
                 FailureText(response.body));
  }
  const Error too_large("lab download exceeds " + std::to_string(kMaxLabArchive >> 20) +
                        " MiB safety limit");
  // The declared length is checked before body_error, so a download refused for its declared size
  // reports the size error.
  if (response.head.content_length && *response.head.content_length > kMaxLabArchive) {
    return too_large;
  }
  if (response.body_error) return RequestError(fetched->url, std::move(*response.body_error));
  if (static_cast<int64_t>(response.body.size()) > kMaxLabArchive) return too_large;
  // The URL returned is the computed lab URL, not the one the chain ended on.
  return LabArchive{std::move(response.body), std::move(lab_url)};
}

}  // namespace fq::api

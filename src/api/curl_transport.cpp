// The libcurl transport. This is the only file that includes curl.h.
#include <curl/curl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

#include "api/transport.h"
#include "base/text.h"

namespace fq::api {

namespace {

// The state of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const HttpRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpResponse response;
  // Headers of the response being received (reset at every status line, so interim and
  // redirect responses do not leak into the final one).
  std::optional<int64_t> content_length;
  bool encoded = false;
  std::string location;
  bool head_done = false;
  int64_t keep = std::numeric_limits<int64_t>::max();
  // The transfer was ended on purpose: the body limit was reached.
  bool stopped = false;
  enum class Abort { kNone, kDeadline, kTimeout } abort = Abort::kNone;
  // Which of the two limits libcurl's own timer was set from.
  bool deadline_binds = false;
};

void FinishHead(Transfer& t) {
  if (t.head_done) return;
  long code = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
  t.response.head.status = static_cast<int>(code);
  t.response.head.content_length = t.encoded ? std::nullopt : t.content_length;
  t.response.head.has_location = !t.location.empty();
  t.head_done = true;
  if (t.request->body_limit) t.keep = std::max<int64_t>(0, t.request->body_limit(t.response.head));
  // Room for the whole body up front (the declared length when it is smaller): appending
  // would otherwise double the buffer and copy it, holding about twice the limit at once.
  // Pages of the reservation that no byte reaches are never touched.
  constexpr int64_t kMaxReserve = int64_t{256} << 20;
  int64_t room = t.keep;
  if (t.response.head.content_length) room = std::min(room, *t.response.head.content_length);
  if (room > 0 && room <= kMaxReserve) t.response.body.reserve(static_cast<size_t>(room));
}

std::optional<int64_t> ParseLength(std::string_view v) {
  v = TrimSpace(v);
  if (v.empty() || v.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* userp) {
  auto& t = *static_cast<Transfer*>(userp);
  const size_t len = size * count;
  std::string_view line(data, len);
  if (StartsWith(line, "HTTP/")) {
    t.content_length.reset();
    t.encoded = false;
    t.location.clear();
    return len;
  }
  if (TrimSpace(line).empty()) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return len;  // an interim response; the final one follows
    FinishHead(t);
    if (t.keep == 0) {
      // Nothing of the body is wanted: end the transfer before any of it is read.
      t.stopped = true;
      return 0;
    }
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return len;
  std::string name = AsciiLower(TrimSpace(line.substr(0, colon)));
  std::string_view value = TrimSpace(line.substr(colon + 1));
  if (name == "content-length") {
    t.content_length = ParseLength(value);
  } else if (name == "content-encoding") {
    t.encoded = !value.empty() && AsciiLower(value) != "identity";
  } else if (name == "location") {
    t.location = std::string(value);
  }
  return len;
}

size_t OnBody(char* data, size_t size, size_t count, void* userp) {
  auto& t = *static_cast<Transfer*>(userp);
  const size_t len = size * count;
  FinishHead(t);
  const auto room = static_cast<uint64_t>(t.keep) - t.response.body.size();
  if (len <= room) {
    t.response.body.append(data, len);
    return len;
  }
  // Keep what fits and end the transfer: a different count tells libcurl to stop.
  t.response.body.append(data, static_cast<size_t>(room));
  t.stopped = true;
  return 0;
}

int OnProgress(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(userp);
  if (t.request->deadline.Expired()) {
    t.abort = Transfer::Abort::kDeadline;
    return 1;
  }
  if (Deadline::Clock::now() >= t.request->timeout_at) {
    t.abort = Transfer::Abort::kTimeout;
    return 1;
  }
  return 0;
}

Error DeadlineError() {
  return Error(Deadline::kExceededMessage, ErrorKind::kDeadlineExceeded);
}

Error TimeoutError() {
  return Error("request time limit exceeded");
}

std::string HostPort(const std::string& url);

// A transport failure in the lower-case, Go-like form the program's messages use.
Error TransferError(CURLcode rc, const Transfer& t, const char* errbuf) {
  if (t.abort == Transfer::Abort::kDeadline) return DeadlineError();
  if (t.abort == Transfer::Abort::kTimeout) return TimeoutError();
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    return t.deadline_binds || t.request->deadline.Expired() ? DeadlineError() : TimeoutError();
  }
  long os_errno = 0;
  curl_easy_getinfo(t.curl, CURLINFO_OS_ERRNO, &os_errno);
  if (rc == CURLE_COULDNT_CONNECT && os_errno != 0) {
    std::string addr = HostPort(t.request->url);
    return Error("dial tcp " + (addr.empty() ? "" : addr + ": ") +
                     "connect: " + ErrnoReason(static_cast<int>(os_errno)),
                 ErrorKind::kGeneric, static_cast<int>(os_errno));
  }
  std::string msg = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '.')) msg.pop_back();
  // libcurl starts its messages with a capital; ours are lower case (acronyms stay).
  if (msg.size() > 1 && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg[1] >= 'A' && msg[1] <= 'Z')) {
    msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  }
  return Error(msg);
}

// A Location value resolved against the URL of the request that received it.
Result<std::string> Resolve(const std::string& base, const std::string& location) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
          CURLUE_OK) {
    return Error("failed to parse Location header " + Quote(location));
  }
  char* text = nullptr;
  if (curl_url_get(u.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
    return Error("failed to parse Location header " + Quote(location));
  }
  std::string out = text;
  curl_free(text);
  return out;
}

// "host:port" of a URL for messages, with the scheme's default port when none is given.
std::string HostPort(const std::string& url) {
  std::unique_ptr<CURLU, void (*)(CURLU*)> u(curl_url(), curl_url_cleanup);
  char* host = nullptr;
  char* port = nullptr;
  std::string out;
  if (u && curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
      curl_url_get(u.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
    out = std::string(host) + ":" + port;
  }
  curl_free(host);
  curl_free(port);
  return out;
}

class CurlTransport : public HttpTransport {
 public:
  Result<HttpResponse> Get(const HttpRequest& request) override {
    // libcurl's global set-up initialises OpenSSL, which reads its configuration: a
    // noticeable share of start-up, so it waits for the first request rather than running
    // for every command that builds a client and never sends anything.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (request.deadline.Expired()) return DeadlineError();
    const auto now = Deadline::Clock::now();
    if (now >= request.timeout_at) return TimeoutError();
    auto until_timeout =
        request.timeout_at == Deadline::Clock::time_point::max()
            ? std::chrono::milliseconds(std::chrono::hours(24))
            : std::chrono::duration_cast<std::chrono::milliseconds>(request.timeout_at - now);
    auto limit = std::min({request.deadline.Remaining(), until_timeout,
                           std::chrono::milliseconds(std::chrono::hours(24))});

    std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return Error("cannot start an HTTP transfer");
    // libcurl adds "Accept: */*" of its own; the empty value removes it, so the request
    // carries only the user agent and the accepted encoding besides the host.
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(
        curl_slist_append(nullptr, "Accept:"), curl_slist_free_all);

    Transfer t;
    t.request = &request;
    t.curl = curl.get();
    t.deadline_binds = request.deadline.Remaining() <= until_timeout;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, limit.count())));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

    CURLcode rc = curl_easy_perform(c);
    const bool success = rc == CURLE_OK || (t.stopped && rc == CURLE_WRITE_ERROR);
    if (!success) {
      Error err = TransferError(rc, t, errbuf);
      if (!t.head_done) return err;
      t.response.body_error = std::move(err);
      return std::move(t.response);
    }
    FinishHead(t);
    const int status = t.response.head.status;
    if (!t.location.empty() && status >= 300 && status <= 399) {
      FQ_ASSIGN_OR_RETURN(t.response.redirect_url, Resolve(request.url, t.location));
    }
    return std::move(t.response);
  }
};

}  // namespace

std::shared_ptr<HttpTransport> NewCurlTransport() {
  return std::make_shared<CurlTransport>();
}

}  // namespace fq::api

/*
 * Parses just enough of a URL to check a lab download address and to remove credentials from it.
 * ParseURL rejects control characters, checks the fragment's escapes and reads the scheme, then
 * drops the query. For a "//" authority it records the byte span of any userinfo and extracts the
 * host. The remaining path is percent-decoded. ValidateSourceURL needs http or https, a host and a
 * decoded path ending in "/labs/<module>.zip". StripUserInfo erases the recorded span from the
 * original text.
 */
#include "lab/source_url.h"

#include "base/text.h"

namespace fq::lab {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each "%XY" becomes one byte of value X*16+Y. For example, "%64" gives 6*16+4 = 100, the byte
// 'd'.
Result<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    // Two characters must follow '%'. In "ab%4" the tail "%4" is quoted in the error.
    if (i + 2 >= s.size()) {
      return Error("invalid URL escape " + Quote(s.substr(i)));
    }
    int hi = HexValue(s[i + 1]);
    int lo = HexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return Error("invalid URL escape " + Quote(s.substr(i, 3)));
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

bool IsAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// '@' is allowed here, and the split uses the last '@', so in "a@b@h" the userinfo is "a@b".
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (IsAlnum(c)) continue;
    if (std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) return false;
  }
  return true;
}

// An empty port has no digits to reject, so "h:" parses with host "h".
bool ValidPort(std::string_view port) {
  for (char c : port) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

/// The host name of an authority's host part ("name", "name:port", "[v6]:port").
Result<std::string> ParseHost(std::string_view host) {
  // A bracketed host is returned without its brackets and without unescaping, so "[::1]:80" gives
  // "::1".
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && (after[0] != ':' || !ValidPort(after.substr(1)))) {
      return Error("invalid port " + Quote(after) + " after host");
    }
    return std::string(host.substr(1, close - 1));
  }
  // The last colon starts the port, so "h:port" fails because "port" is not all digits.
  size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (!ValidPort(host.substr(colon + 1))) {
      return Error("invalid port " + Quote(host.substr(colon)) + " after host");
    }
    host = host.substr(0, colon);
  }
  return Unescape(host);
}

}  // namespace

Result<URLParts> ParseURL(std::string_view raw) {
  for (char c : raw) {
    // Control bytes are rejected before any parsing, so a newline anywhere fails.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return Error("invalid control character in URL");
    }
  }
  URLParts u;
  std::string_view rest = raw;
  // The fragment only has its escapes checked and is then dropped.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    FQ_TRY(Unescape(rest.substr(hash + 1)));
    rest = rest.substr(0, hash);
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", up to ":".
  size_t offset = 0;
  // A leading digit or symbol means there is no scheme. A ':' as the first character is an error,
  // as in "://h/labs/diagnostic.zip".
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error("missing protocol scheme");
      u.scheme = AsciiLower(rest.substr(0, i));
      offset = i + 1;
    }
    break;
  }
  rest = rest.substr(offset);
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  // "https:h/labs/..." ends here with a scheme and no host, which ValidateSourceURL rejects.
  if (!u.scheme.empty() && (rest.empty() || rest[0] != '/')) return u;  // opaque: no host
  if (rest.substr(0, 2) == "//" && rest.substr(0, 3) != "///") {
    std::string_view authority = rest.substr(2);
    size_t slash = authority.find('/');
    if (slash != std::string_view::npos) authority = authority.substr(0, slash);
    std::string_view host = authority;
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      if (!ValidUserinfo(authority.substr(0, at))) return Error("invalid userinfo");
      u.userinfo_begin = offset + 2;
      u.userinfo_end = offset + 2 + at + 1;
      host = authority.substr(at + 1);
    }
    FQ_ASSIGN_OR_RETURN(u.host, ParseHost(host));
    // Whatever follows the authority is the path.
    rest = rest.substr(2 + authority.size());
  }
  FQ_ASSIGN_OR_RETURN(u.path, Unescape(rest));
  return u;
}

Status ValidateSourceURL(std::string_view url, std::string_view module_id) {
  auto parsed = ParseURL(url);
  if (!parsed.ok() || (parsed->scheme != "http" && parsed->scheme != "https") ||
      parsed->host.empty()) {
    return Error("invalid official lab source URL");
  }
  std::string_view p = parsed->path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  // The match runs on the decoded path and is case-sensitive. The leading "/labs/" needs a whole
  // segment, so "/xlabs/" fails.
  if (!EndsWith(p, "/labs/" + std::string(module_id) + ".zip")) {
    return Error("official lab source URL does not match module " + std::string(module_id));
  }
  return Ok();
}

std::string StripUserInfo(std::string_view url) {
  auto parsed = ParseURL(url);
  std::string out(url);
  // A URL that fails to parse, or has no userinfo, is returned unchanged.
  if (parsed.ok() && parsed->userinfo_end > parsed->userinfo_begin) {
    out.erase(parsed->userinfo_begin, parsed->userinfo_end - parsed->userinfo_begin);
  }
  return out;
}

}  // namespace fq::lab

/*
 * Parses URLs with Go-style error texts, writes them back, escapes path segments and query values,
 * and names HTTP status codes. ParseURL splits off the fragment, then ParseInto takes scheme,
 * query, opaque part, authority and path in that order, with ParseAuthority splitting out userinfo
 * and host; CheckEscapes checks each part. URL::String rebuilds the text from the same fields, and
 * flags such as force_query and has_fragment keep an empty "?" or "#" when the URL is written
 * back.
 */
#include "api/url.h"

#include "base/text.h"

namespace fq::api {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '~';
}

// Every "%" must start a two-digit hexadecimal escape.
Status CheckEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    // Needs two more characters: "%4G" and a trailing "%4" both fail, and the message quotes up to
    // three characters from the "%".
    if (i + 2 < s.size() && IsHex(s[i + 1]) && IsHex(s[i + 2])) {
      i += 2;
      continue;
    }
    return Error("invalid URL escape " + Quote(s.substr(i, 3)));
  }
  return Ok();
}

Status ParseAuthority(std::string_view authority, URL* u) {
  // The last "@" splits, so "a@b@h" gives userinfo "a@b" and host "h".
  size_t at = authority.rfind('@');
  std::string_view host = authority;
  if (at != std::string_view::npos) {
    u->has_userinfo = true;
    u->userinfo = std::string(authority.substr(0, at));
    host = authority.substr(at + 1);
    FQ_TRY(CheckEscapes(u->userinfo));
  }
  // The port, if any, follows the last colon outside an IPv6 literal.
  std::string_view after_host = host;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    after_host = host.substr(close + 1);
    // After "]" only a ":port" or nothing may follow.
    if (!after_host.empty() && after_host[0] != ':') {
      return Error("invalid port " + Quote(after_host) + " after host");
    }
  } else {
    size_t colon = host.rfind(':');
    // after_host keeps its colon, e.g. "h:80" gives ":80", so the digit loop starts at 1; a bare
    // ":" passes.
    after_host = colon == std::string_view::npos ? std::string_view() : host.substr(colon);
  }
  for (size_t i = 1; i < after_host.size(); i++) {
    if (after_host[i] < '0' || after_host[i] > '9') {
      return Error("invalid port " + Quote(after_host) + " after host");
    }
  }
  FQ_TRY(CheckEscapes(host));
  // The host keeps its port, e.g. "example.com:8080".
  u->host = std::string(host);
  return Ok();
}

Status ParseInto(std::string_view raw, URL* u) {
  for (unsigned char c : raw) {
    // Runs before any splitting; a space (0x20) is allowed here.
    if (c < 0x20 || c == 0x7f) return Error("net/url: invalid control character in URL");
  }
  std::string_view rest = raw;
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A leading digit means no scheme, so the whole input stays as the rest.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error("missing protocol scheme");
      u->scheme = AsciiLower(raw.substr(0, i));
      rest = raw.substr(i + 1);
    }
    // Any other character ends the scan with no scheme.
    break;
  }
  // Only a single trailing "?" sets force_query; in "a?b?" the query is "b?".
  if (!rest.empty() && rest.back() == '?' && rest.find('?') == rest.size() - 1) {
    u->force_query = true;
    rest.remove_suffix(1);
  } else if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u->raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (!StartsWith(rest, "/")) {
    if (!u->scheme.empty()) {
      // With a scheme and no leading slash the rest is opaque, e.g. "x" in "mailto:x", and parsing
      // stops.
      u->opaque = std::string(rest);
      return Ok();
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    if (segment.find(':') != std::string_view::npos) {
      // Reached only without a scheme, e.g. "1x:y", whose leading digit stopped the scheme scan.
      return Error("first path segment in URL cannot contain colon");
    }
  }
  // "//" starts an authority, except "///" with no scheme, which stays a path.
  if ((!u->scheme.empty() || !StartsWith(rest, "///")) && StartsWith(rest, "//")) {
    std::string_view authority = rest.substr(2);
    rest = {};
    // The authority ends at the first "/", which starts the path.
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    u->has_authority = true;
    FQ_TRY(ParseAuthority(authority, u));
  }
  FQ_TRY(CheckEscapes(rest));
  u->path = std::string(rest);
  return Ok();
}

}  // namespace

Result<URL> ParseURL(std::string_view raw) {
  URL u;
  std::string_view main = raw;
  std::string_view fragment;
  if (size_t hash = raw.find('#'); hash != std::string_view::npos) {
    main = raw.substr(0, hash);
    fragment = raw.substr(hash + 1);
    // Set even when the fragment is empty, so "x#" is written back with its "#".
    u.has_fragment = true;
  }
  Status st = ParseInto(main, &u);
  if (st.ok()) st = CheckEscapes(fragment);
  // Errors are wrapped with the quoted URL without its fragment.
  if (!st.ok()) return Error::Wrap("parse " + Quote(main), std::move(st).error());
  u.fragment = std::string(fragment);
  return u;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (has_authority || !host.empty() || has_userinfo) {
      out += "//";
      if (has_userinfo) out += userinfo + "@";
      out += host;
    }
    // A relative path after a host needs a separating "/".
    if (!path.empty() && path[0] != '/' && !host.empty()) out += "/";
    out += path;
  }
  if (force_query || !raw_query.empty()) out += "?" + raw_query;
  if (has_fragment) out += "#" + fragment;
  return out;
}

namespace {

// Unreserved bytes stay as they are; in path segments ":@&=+$" stay too; in queries a space
// becomes "+"; everything else becomes "%XX". PathEscape("a b/c") is "a%20b%2Fc" and
// QueryEscape("a b&c") is "a+b%26c".
std::string Escape(std::string_view s, bool path_segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    if (IsUnreserved(c)) {
      out += static_cast<char>(c);
    } else if (path_segment &&
               (c == ':' || c == '@' || c == '&' || c == '=' || c == '+' || c == '$')) {
      out += static_cast<char>(c);
    } else if (!path_segment && c == ' ') {
      out += '+';
    } else {
      out += '%';
      // High nibble then low, upper-case: byte 0xE9 becomes "%E9".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

std::string PathEscape(std::string_view s) {
  return Escape(s, true);
}

std::string QueryEscape(std::string_view s) {
  return Escape(s, false);
}

// Unknown codes give an empty text, which StatusLine relies on.
std::string_view StatusText(int code) {
  switch (code) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 102:
      return "Processing";
    case 103:
      return "Early Hints";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 203:
      return "Non-Authoritative Information";
    case 204:
      return "No Content";
    case 205:
      return "Reset Content";
    case 206:
      return "Partial Content";
    case 207:
      return "Multi-Status";
    case 208:
      return "Already Reported";
    case 226:
      return "IM Used";
    case 300:
      return "Multiple Choices";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 305:
      return "Use Proxy";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 407:
      return "Proxy Authentication Required";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 411:
      return "Length Required";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 414:
      return "Request URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Requested Range Not Satisfiable";
    case 417:
      return "Expectation Failed";
    case 418:
      return "I'm a teapot";
    case 421:
      return "Misdirected Request";
    case 422:
      return "Unprocessable Entity";
    case 423:
      return "Locked";
    case 424:
      return "Failed Dependency";
    case 425:
      return "Too Early";
    case 426:
      return "Upgrade Required";
    case 428:
      return "Precondition Required";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 451:
      return "Unavailable For Legal Reasons";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 506:
      return "Variant Also Negotiates";
    case 507:
      return "Insufficient Storage";
    case 508:
      return "Loop Detected";
    case 510:
      return "Not Extended";
    case 511:
      return "Network Authentication Required";
    default:
      return "";
  }
}

// StatusLine(404) is "404 Not Found"; StatusLine(299) is just "299".
std::string StatusLine(int code) {
  std::string_view text = StatusText(code);
  std::string line = std::to_string(code);
  if (!text.empty()) {
    // Appended piece by piece: GCC 12 at -O2 warns falsely (-Wrestrict) on " " + string.
    line += ' ';
    line += text;
  }
  return line;
}

bool SameOrigin(const URL& a, const URL& b) {
  return EqualFold(a.scheme, b.scheme) && EqualFold(a.host, b.host);
}

}  // namespace fq::api

#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

/// URL parsing and escaping for the catalog client: the subset of RFC 3986 that HTTP URLs
/// use, with the error texts of Go's net/url so that messages read the same everywhere.
namespace fq::api {

/// A parsed absolute or relative URL. Components keep their escaped (wire) form.
struct URL {
  std::string scheme;  ///< lower-cased; empty for a relative reference
  std::string opaque;  ///< the text after "scheme:" when it does not start with "/"
  std::string userinfo;
  bool has_userinfo = false;
  std::string host;  ///< host with its port as written ("127.0.0.1:8080", "[::1]:80")
  bool has_authority = false;
  std::string path;
  std::string raw_query;
  bool force_query = false;  ///< a "?" with nothing after it
  std::string fragment;
  bool has_fragment = false;

  /// The URL as text again.
  std::string String() const;
};

/// Parses a URL. Errors read `parse "RAW": reason`.
Result<URL> ParseURL(std::string_view raw);

/// Percent-encodes text as one URL path segment: unreserved characters and ":@&=+$" stay,
/// every other byte (the slash included) becomes %XX with upper-case hexadecimal digits.
std::string PathEscape(std::string_view s);

/// Form-encodes a query value: unreserved characters stay, a space becomes "+", every other
/// byte becomes %XX.
std::string QueryEscape(std::string_view s);

/// The standard reason phrase of an HTTP status code ("Not Found"); empty when unknown.
std::string_view StatusText(int code);

/// The status line as the client reports it: the code, a space and the reason phrase
/// ("404 Not Found"); the bare code when the code has no standard phrase.
std::string StatusLine(int code);

/// Whether two URLs share scheme and host (with port), without regard to letter case.
bool SameOrigin(const URL& a, const URL& b);

}  // namespace fq::api

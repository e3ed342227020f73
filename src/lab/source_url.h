#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace fq::lab {

/// The parts of an absolute URL that the lab checks need.
struct URLParts {
  std::string scheme;         ///< lower-cased
  std::string host;           ///< host name without port or brackets; empty when there is none
  std::string path;           ///< percent-decoded
  size_t userinfo_begin = 0;  ///< offsets of "user:password@" in the raw text
  size_t userinfo_end = 0;    ///< equal to userinfo_begin when there is none
};

/// Parses a URL in the generic "scheme://authority/path?query#fragment" form, with the
/// strictness of common URL libraries: control characters, bad percent escapes, a bad port
/// or bad characters in the user information are errors. A relative or opaque URL parses
/// with an empty host.
Result<URLParts> ParseURL(std::string_view raw);

/// `validateSourceURL`: the URL must be http or https with a host, and its decoded path
/// (trailing "/" removed) must end with "/labs/<module>.zip". Errors:
/// "invalid official lab source URL", "official lab source URL does not match module %s".
Status ValidateSourceURL(std::string_view url, std::string_view module_id);

/// The URL without its user information ("user:password@"), so that credentials that came
/// with the catalog address never land in a plain-text lab file. Other text is unchanged;
/// a URL that does not parse is returned as it is.
std::string StripUserInfo(std::string_view url);

}  // namespace fq::lab

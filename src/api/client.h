#pragma once

#include <string>

namespace fq::api {

/// The built-in catalog API base URL.
inline constexpr const char* kDefaultBaseURL = "https://fernquill.dev/fernquill/api/v1";

/// The catalog API client: the program's only network component.
class Client {
 public:
  /// Builds a client for a base URL: an empty or blank base selects the built-in default,
  /// every trailing "/" is removed. Does no network access.
  static Client New(const std::string& base);

  const std::string& BaseURL() const { return base_url_; }

 private:
  std::string base_url_;
};

}  // namespace fq::api

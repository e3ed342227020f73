#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/error.h"
#include "base/json_reader.h"
#include "model/catalog.h"

namespace fq::api {

/// The built-in catalog API base URL.
inline constexpr const char* kDefaultBaseURL = "https://fernquill.dev/fernquill/api/v1";

/// A downloaded official lab archive and the URL it was requested from.
struct LabArchive {
  std::string bytes;
  std::string url;
};

/// The catalog API client: the program's only network component. Every call observes the
/// command deadline on top of the client's own 30-second limit per request.
class Client {
 public:
  /// Builds a client for a base URL: an empty or blank base selects the built-in default,
  /// every trailing "/" is removed. Does no network access.
  static Client New(const std::string& base);

  const std::string& BaseURL() const { return base_url_; }

  /// GET BaseURL + path and decode the JSON body of a success response with `decode`.
  Status GetJSON(const Deadline& deadline, const std::string& path,
                 const std::function<Status(const Json&)>& decode);
  Status Health(const Deadline& deadline);
  Result<std::vector<model::Skill>> Search(const Deadline& deadline, const std::string& query,
                                           int64_t limit);
  Result<model::Skill> Skill(const Deadline& deadline, const std::string& id);
  Result<model::Manifest> Manifest(const Deadline& deadline, const std::string& id);
  /// The package archive bytes (at most 10 MiB).
  Result<std::string> Download(const Deadline& deadline, const std::string& id);
  /// The official lab URL of a module, derived from the base URL.
  Result<std::string> LabURL(const std::string& module) const;
  /// The official lab archive (at most 64 MiB); redirects may not leave the lab origin.
  Result<LabArchive> DownloadLab(const Deadline& deadline, const std::string& module);

 private:
  std::string base_url_;
};

}  // namespace fq::api

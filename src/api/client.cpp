#include "api/client.h"

#include "base/text.h"

namespace fq::api {

Client Client::New(const std::string& base) {
  Client c;
  c.base_url_ = IsBlank(base) ? std::string(kDefaultBaseURL) : base;
  while (!c.base_url_.empty() && c.base_url_.back() == '/') c.base_url_.pop_back();
  return c;
}

// The network half of the client is built on libcurl in its own change; until then every
// request fails plainly.
namespace {
Error NotBuilt() {
  return Error("request failed: catalog access is not available in this build");
}
}  // namespace

Status Client::GetJSON(const Deadline&, const std::string&,
                       const std::function<Status(const Json&)>&) {
  return NotBuilt();
}
Status Client::Health(const Deadline&) {
  return NotBuilt();
}
Result<std::vector<model::Skill>> Client::Search(const Deadline&, const std::string&, int64_t) {
  return NotBuilt();
}
Result<model::Skill> Client::Skill(const Deadline&, const std::string&) {
  return NotBuilt();
}
Result<model::Manifest> Client::Manifest(const Deadline&, const std::string&) {
  return NotBuilt();
}
Result<std::string> Client::Download(const Deadline&, const std::string&) {
  return NotBuilt();
}
Result<std::string> Client::LabURL(const std::string&) const {
  return NotBuilt();
}
Result<LabArchive> Client::DownloadLab(const Deadline&, const std::string&) {
  return NotBuilt();
}

}  // namespace fq::api

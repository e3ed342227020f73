#include "api/client.h"

#include "base/text.h"

namespace fq::api {

Client Client::New(const std::string& base) {
  Client c;
  c.base_url_ = IsBlank(base) ? std::string(kDefaultBaseURL) : base;
  while (!c.base_url_.empty() && c.base_url_.back() == '/') c.base_url_.pop_back();
  return c;
}

}  // namespace fq::api

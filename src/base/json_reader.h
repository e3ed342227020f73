#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace fq {

using Json = nlohmann::json;

/// Parses the first JSON value of the text. Whatever follows it is not examined.
/// Fails on malformed or truncated input and on an empty text.
Result<Json> ParseFirstJson(std::string_view text);

/// Reads the fields of one JSON object with strict types: a value of the wrong JSON type,
/// or a fractional or out-of-range number for an integer, is an error; null and missing
/// keys leave the field as it was (its empty value). The first error is kept.
class JsonFields {
 public:
  /// `value` must be an object or null (null reads as an object without keys).
  JsonFields(const Json& value, std::string record);

  JsonFields& String(const char* key, std::string* out);
  JsonFields& Int(const char* key, int64_t* out);
  JsonFields& OptInt(const char* key, std::optional<int64_t>* out);
  JsonFields& Number(const char* key, double* out);
  JsonFields& Bool(const char* key, bool* out);
  JsonFields& StringList(const char* key, std::vector<std::string>* out);
  /// A nested record decoded by `decode` from its value (object or null).
  JsonFields& Object(const char* key, const std::function<Status(const Json&)>& decode);
  /// A list whose elements are decoded by `decode` one by one.
  JsonFields& List(const char* key, const std::function<Status(const Json&)>& decode);
  /// Fails when the object holds a key that is not in `known`.
  JsonFields& RejectUnknown(std::initializer_list<const char*> known);

  Status status() const { return status_; }

 private:
  const Json* Get(const char* key);
  void TypeError(const char* key, const Json& v, const char* want);

  const Json& value_;
  std::string record_;
  Status status_;
};

/// The JSON type name of a value as error messages show it.
const char* JsonTypeName(const Json& v);

}  // namespace fq

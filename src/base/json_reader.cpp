/*
 * Turns text into JSON values and reads typed fields from them. ParseFirstJson streams the text
 * through a non-copying buffer into the library's parser, strips the library tag from any parse
 * error and shortens the quoted input. JsonFields wraps one object and is used as a chain of field
 * reads ending in status(). Every read goes through Get, which returns nothing once an error is
 * stored, so only the first error survives and later reads leave their outputs untouched.
 * RejectUnknown belongs at the end of the chain and is skipped once an earlier error exists.
 */
#include "base/json_reader.h"

#include <istream>
#include <limits>
#include <streambuf>

namespace fq {

namespace {

// A read-only stream buffer over text that the caller keeps alive, so that parsing a body
// of many MiB does not copy it first.
class ViewBuf : public std::streambuf {
 public:
  // The get area points straight into the caller's text, so that text must outlive every stream
  // reading from it.
  explicit ViewBuf(std::string_view text) {
    char* p = const_cast<char*>(text.data());
    setg(p, p, p + text.size());
  }
};

// The parser quotes everything it read since the last string or number as "last read: '...'"
// and writes control characters there as eight-character escapes, so a body of a few MiB of
// blanks would give an error message many times that size. Only its start is kept.
constexpr size_t kMaxQuotedInput = 40;

// Keeps at most kMaxQuotedInput bytes of the quoted input and puts "..." before the closing quote
// and any "; expected" tail. Example: a quote of 1000 blanks followed by "'; expected ':'" becomes
// its first 40 blanks, "...", then "'; expected ':'" unchanged.
std::string ShortenLastRead(std::string msg) {
  constexpr std::string_view kTag = "; last read: '";
  const size_t at = msg.find(kTag);
  if (at == std::string::npos) return msg;
  const size_t start = at + kTag.size();
  // The quote ends the message or comes before "; expected ...".
  size_t end = msg.rfind("'; expected ");
  // With no usable "expected" tail, the quote must end the message; otherwise the message is
  // returned as it is.
  if (end == std::string::npos || end < start) {
    if (msg.back() != '\'') return msg;
    end = msg.size() - 1;
  }
  // A quote of exactly 40 bytes is left whole.
  if (end - start <= kMaxQuotedInput) return msg;
  // Cutting at 40 bytes keeps exactly five <U+000A> escapes of eight characters each.
  size_t cut = start + kMaxQuotedInput;
  // Never split a UTF-8 sequence.
  while (cut > start && (static_cast<unsigned char>(msg[cut]) & 0xC0) == 0x80) --cut;
  // msg.substr(end) starts at the closing quote, so the quote and any tail after it are kept.
  return msg.substr(0, cut) + "..." + msg.substr(end);
}

}  // namespace

// Parses one value and ignores the rest. Empty or truncated input throws from the stream parser
// and comes back as an Error.
Result<Json> ParseFirstJson(std::string_view text) {
  // The stream form of the parser stops after the first complete value.
  ViewBuf buf(text);
  std::istream in(&buf);
  try {
    Json j;
    in >> j;
    return j;
  } catch (const Json::exception& e) {
    std::string msg = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (auto close = msg.find("] ");
        msg.rfind("[json.exception.", 0) == 0 && close != std::string::npos) {
      msg = msg.substr(close + 2);
    }
    return Error(ShortenLastRead(std::move(msg)));
  }
}

// All three number kinds map to "number", and any other library type falls to "value".
const char* JsonTypeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::object:
      return "object";
    case Json::value_t::array:
      return "array";
    case Json::value_t::string:
      return "string";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

// A value that is neither object nor null sets the error at once, so every later read on this
// reader returns without touching its output.
JsonFields::JsonFields(const Json& value, std::string record)
    : value_(value), record_(std::move(record)) {
  if (!value_.is_object() && !value_.is_null()) {
    status_ = Error(std::string("json: cannot unmarshal ") + JsonTypeName(value_) +
                    " into value of type " + record_);
  }
}

// A key holding null counts as missing, so its output keeps its earlier value.
const Json* JsonFields::Get(const char* key) {
  if (!status_.ok() || !value_.is_object()) return nullptr;
  auto it = value_.find(key);
  if (it == value_.end() || it->is_null()) return nullptr;
  return &*it;
}

// Numbers are quoted with their text. For example, 3.5 in field i of record R gives "json: cannot
// unmarshal number 3.5 into field R.i of type int64".
void JsonFields::TypeError(const char* key, const Json& v, const char* want) {
  std::string what = JsonTypeName(v);
  if (v.is_number()) what = "number " + v.dump();
  status_ = Error("json: cannot unmarshal " + what + " into field " + record_ + "." + key +
                  " of type " + want);
}

JsonFields& JsonFields::String(const char* key, std::string* out) {
  if (const Json* v = Get(key)) {
    if (v->is_string()) {
      *out = v->get<std::string>();
    } else {
      TypeError(key, *v, "string");
    }
  }
  return *this;
}

JsonFields& JsonFields::Int(const char* key, int64_t* out) {
  if (const Json* v = Get(key)) {
    // The library stores non-negative integers as unsigned and negative ones as signed. The first
    // branch takes negatives and the second takes non-negatives up to INT64_MAX; larger values and
    // floats such as 3.0 fall through to the error.
    if (v->is_number_integer() && !v->is_number_unsigned()) {
      *out = v->get<int64_t>();
    } else if (v->is_number_unsigned() &&
               v->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      *out = static_cast<int64_t>(v->get<uint64_t>());
    } else {
      TypeError(key, *v, "int64");
    }
  }
  return *this;
}

JsonFields& JsonFields::OptInt(const char* key, std::optional<int64_t>* out) {
  // Get tells a present value apart from a missing or null one before Int runs. A missing key
  // leaves the optional empty, and a type error leaves it unchanged.
  if (Get(key) != nullptr) {
    int64_t n = 0;
    Int(key, &n);
    if (status_.ok()) *out = n;
  }
  return *this;
}

JsonFields& JsonFields::Number(const char* key, double* out) {
  if (const Json* v = Get(key)) {
    // Integer values are accepted too and converted to double.
    if (v->is_number()) {
      *out = v->get<double>();
    } else {
      TypeError(key, *v, "float64");
    }
  }
  return *this;
}

JsonFields& JsonFields::Bool(const char* key, bool* out) {
  if (const Json* v = Get(key)) {
    if (v->is_boolean()) {
      *out = v->get<bool>();
    } else {
      TypeError(key, *v, "bool");
    }
  }
  return *this;
}

JsonFields& JsonFields::StringList(const char* key, std::vector<std::string>* out) {
  // Items are appended to whatever out already holds, and a null item becomes an empty string.
  return List(key, [&](const Json& item) -> Status {
    if (item.is_null()) {
      out->emplace_back();
      return Ok();
    }
    if (!item.is_string()) {
      return Error(std::string("json: cannot unmarshal ") + JsonTypeName(item) + " into field " +
                   record_ + "." + key + " of type string");
    }
    out->push_back(item.get<std::string>());
    return Ok();
  });
}

JsonFields& JsonFields::Object(const char* key, const std::function<Status(const Json&)>& decode) {
  if (const Json* v = Get(key)) {
    if (!v->is_object()) {
      TypeError(key, *v, "object");
    } else {
      // The decoder's Status replaces the reader's, so its error ends all later reads.
      status_ = decode(*v);
    }
  }
  return *this;
}

JsonFields& JsonFields::List(const char* key, const std::function<Status(const Json&)>& decode) {
  if (const Json* v = Get(key)) {
    if (!v->is_array()) {
      TypeError(key, *v, "array");
      return *this;
    }
    // Items decoded before a failing one stay in their outputs, and decoding stops at the first
    // failure.
    for (const Json& item : *v) {
      Status st = decode(item);
      if (!st.ok()) {
        status_ = st;
        break;
      }
    }
  }
  return *this;
}

JsonFields& JsonFields::RejectUnknown(std::initializer_list<const char*> known) {
  // nlohmann::json keeps object keys sorted by default, so with several unknown keys the first in
  // byte order is reported.
  if (!status_.ok() || !value_.is_object()) return *this;
  for (auto it = value_.begin(); it != value_.end(); ++it) {
    bool found = false;
    for (const char* k : known) {
      if (it.key() == k) {
        found = true;
        break;
      }
    }
    if (!found) {
      status_ = Error("json: unknown field \"" + it.key() + "\"");
      break;
    }
  }
  return *this;
}

}  // namespace fq

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fq {

/// A small JSON writer that keeps keys in the order they are written.
/// Compact form has no white space at all; indented form puts each member on its own line,
/// two spaces per level, with a blank after each colon, and writes empty containers as {} / [].
/// Strings are escaped like Go's encoder: \" \\ \b \f \n \r \t; other controls, <, >, &,
/// U+2028 and U+2029 as \u00XX-style escapes; bytes that are not well-formed UTF-8 as \ufffd.
class JsonWriter {
 public:
  explicit JsonWriter(bool indent = false) : indent_(indent) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  /// A list of strings; written as null when `null_if_empty` and the list is empty.
  JsonWriter& StringList(const std::vector<std::string>& values, bool null_if_empty);

  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  void Open(char c);
  void Close(char c);
  void Newline();

  bool indent_;
  std::string out_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> stack_;
  bool after_key_ = false;
};

/// Appends s as a quoted JSON string with the escaping described above.
void AppendJsonString(std::string& out, std::string_view s);

}  // namespace fq

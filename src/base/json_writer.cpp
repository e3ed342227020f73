/*
 * Builds JSON text by appending to one string. AppendJsonString escapes rune by rune. JsonWriter
 * keeps a stack with one entry per open container that records whether it has a member yet, which
 * decides commas, and an after_key_ flag so the value after a key gets neither a comma nor a
 * newline. Callers must pair each Begin with an End and each Key with a value.
 */
#include "base/json_writer.h"

#include "base/text.h"

namespace fq {

void AppendJsonString(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid) {
      out += "\\ufffd";
      s.remove_prefix(1);
      continue;
    }
    char32_t c = r.cp;
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (const char* esc = ShortEscape(c)) {
      out += esc;
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else if (c == 0x2028 || c == 0x2029) {
      out += c == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      // Any other rune is copied as its original bytes.
      out.append(s.substr(0, r.len));
    }
    s.remove_prefix(r.len);
  }
  out.push_back('"');
}

void JsonWriter::Newline() {
  out_.push_back('\n');
  // Uses two spaces per open level. Close calls this after popping, so the bracket lines up with
  // its opener.
  out_.append(stack_.size() * 2, ' ');
}

void JsonWriter::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  // The first member of a level gets no comma, and each later one does.
  if (!stack_.back().empty) out_.push_back(',');
  stack_.back().empty = false;
  if (indent_) Newline();
}

void JsonWriter::Open(char c) {
  BeforeValue();
  out_.push_back(c);
  stack_.push_back({});
}

void JsonWriter::Close(char c) {
  bool empty = stack_.back().empty;
  stack_.pop_back();
  // An empty container stays as {} or [] with no line break.
  if (indent_ && !empty) Newline();
  out_.push_back(c);
}

JsonWriter& JsonWriter::BeginObject() {
  Open('{');
  return *this;
}
JsonWriter& JsonWriter::EndObject() {
  Close('}');
  return *this;
}
JsonWriter& JsonWriter::BeginArray() {
  Open('[');
  return *this;
}
JsonWriter& JsonWriter::EndArray() {
  Close(']');
  return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeValue();
  AppendJsonString(out_, key);
  out_ += indent_ ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
  BeforeValue();
  AppendJsonString(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
  BeforeValue();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::StringList(const std::vector<std::string>& values, bool null_if_empty) {
  if (values.empty() && null_if_empty) return Null();
  BeginArray();
  for (const auto& v : values) String(v);
  return EndArray();
}

}  // namespace fq

/*
 * UTF-8 text helpers built on DecodeRune, which reads one code point and reports its value, byte
 * length and validity. Loops advance by that length, and an invalid byte counts as one byte, so
 * every loop makes progress. Case mapping and character categories come from utf8proc. Quote
 * renders text as a double-quoted, escaped literal. Padding counts code points, not bytes. Small
 * formatting, joining and hex helpers follow.
 */
#include "base/text.h"

#include <utf8proc.h>

#include <cstdio>

namespace fq {

// Empty input returns length 0, so callers stop before calling this on an empty view.
Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {0xFFFD, 0, false};
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1, true};
  auto cont = [&](size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i]) & 0x3F);
  };
  // Lead bytes C0 and C1 are excluded because they could only encode values below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (cont(1)) return {static_cast<char32_t>(b0 & 0x1F) << 6 | at(1), 2, true};
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (cont(1) && cont(2)) {
      char32_t cp = static_cast<char32_t>(b0 & 0x0F) << 12 | at(1) << 6 | at(2);
      // Overlong forms (below 0x800) and surrogates are rejected. Example: E2 82 AC gives 2<<12 |
      // 2<<6 | 0x2C = 0x20AC.
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return {cp, 3, true};
    }
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (cont(1) && cont(2) && cont(3)) {
      char32_t cp = static_cast<char32_t>(b0 & 0x07) << 18 | at(1) << 12 | at(2) << 6 | at(3);
      // Values above 0x10FFFF and overlong four-byte forms below 0x10000 are rejected.
      if (cp >= 0x10000 && cp <= 0x10FFFF) return {cp, 4, true};
    }
  }
  // Only one byte is consumed, so the next byte is tried as a new start.
  return {0xFFFD, 1, false};
}

// The value's size picks the width: 0x20AC is at least 0x800 and below 0x10000, so it becomes the
// three bytes E2 82 AC.
void AppendRune(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsValidUtf8(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.len);
  }
  return true;
}

// Each invalid byte counts as one code point.
size_t CodePointCount(std::string_view s) {
  size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(DecodeRune(s).len);
    ++n;
  }
  return n;
}

// ASCII and Latin-1 whitespace are listed directly (0x85 and 0xA0 included). Below 0x100 nothing
// else is space; above it, utf8proc's separator categories decide.
bool IsSpaceRune(char32_t cp) {
  switch (cp) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
      return true;
    default:
      break;
  }
  if (cp < 0x100) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

// Trimming from either end stops at the first invalid byte.
std::string_view TrimSpace(std::string_view s) {
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid || !IsSpaceRune(r.cp)) break;
    s.remove_prefix(r.len);
  }
  while (!s.empty()) {
    // Step back to the start of the last character.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 &&
           (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
      --start;
    }
    Rune r = DecodeRune(s.substr(start));
    // If the decoded character does not end exactly at the string's end (a stray continuation byte
    // or a cut sequence), trimming stops.
    if (!r.valid || start + r.len != s.size() || !IsSpaceRune(r.cp)) break;
    s.remove_suffix(r.len);
  }
  return s;
}

bool IsBlank(std::string_view s) {
  return TrimSpace(s).empty();
}

namespace {

template <typename Map>
std::string MapRunes(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    AppendRune(out, r.valid ? map(r.cp) : char32_t{0xFFFD});
    s.remove_prefix(r.len);
  }
  return out;
}

char32_t LowerRune(char32_t cp) {
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(cp)));
}
char32_t UpperRune(char32_t cp) {
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(cp)));
}
// Simple case folding: members of one case orbit (k, K, KELVIN SIGN) meet on the
// lower case of their upper case.
char32_t FoldRune(char32_t cp) {
  return LowerRune(UpperRune(cp));
}

// Letters, marks, numbers, punctuation, symbols and the ASCII space count as printable; controls,
// format characters, other separators and unassigned code points do not.
bool IsPrintRune(char32_t cp) {
  if (cp == ' ') return true;
  if (cp < 0x20 || cp == 0x7F) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string ToLower(std::string_view s) {
  return MapRunes(s, LowerRune);
}
std::string ToUpper(std::string_view s) {
  return MapRunes(s, UpperRune);
}

// Bytes outside A–Z, including every byte of 0x80 and above, are copied unchanged.
std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The two strings advance separately because a character and its fold may differ in byte length.
// Invalid bytes match only the identical byte. The result is true only if both strings end
// together.
bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    Rune ra = DecodeRune(a);
    Rune rb = DecodeRune(b);
    if (ra.valid != rb.valid) return false;
    if (!ra.valid) {
      if (a[0] != b[0]) return false;
    } else if (ra.cp != rb.cp && FoldRune(ra.cp) != FoldRune(rb.cp)) {
      return false;
    }
    a.remove_prefix(ra.len);
    b.remove_prefix(rb.len);
  }
  return a.empty() && b.empty();
}

const char* ShortEscape(char32_t c) {
  switch (c) {
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

std::string Quote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  while (!s.empty()) {
    Rune r = DecodeRune(s);
    if (!r.valid) {
      auto b = static_cast<unsigned char>(s[0]);
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else if (r.cp == '"' || r.cp == '\\') {
      out += '\\';
      out += static_cast<char>(r.cp);
    } else if (IsPrintRune(r.cp)) {
      out.append(s.substr(0, r.len));
    } else {
      if (const char* esc = ShortEscape(r.cp)) {
        out += esc;
      } else if (r.cp == '\a') {
        out += "\\a";
      } else if (r.cp == '\v') {
        out += "\\v";
      } else {
        char buf[16];
        if (r.cp < 0x20 || r.cp == 0x7F) {
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(r.cp));
        } else if (r.cp < 0x10000) {
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r.cp));
        } else {
          std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r.cp));
        }
        out += buf;
      }
    }
    s.remove_prefix(r.len);
  }
  out += '"';
  return out;
}

// Width is counted in code points, not display columns; a string already at least `width` long is
// returned unchanged.
std::string PadRight(std::string_view s, size_t width) {
  std::string out(s);
  size_t n = CodePointCount(s);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string PadLeft(std::string_view s, size_t width) {
  size_t n = CodePointCount(s);
  std::string out;
  if (n < width) out.append(width - n, ' ');
  out.append(s);
  return out;
}

// Rounds to two decimals, e.g. 3.14159 gives "3.14".
std::string FormatFixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Pads to at least two digits: 7 gives "07", 123 stays "123", and -5 gives "-5".
std::string FormatPad2(int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld", static_cast<long long>(v));
  return buf;
}

// An empty vector gives "", and the separator only goes between parts.
std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

// substr clamps to the string's length, so an `s` shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Two characters per byte, high nibble first: the byte 0xAB gives "ab".
std::string HexLower(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace fq

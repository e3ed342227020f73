#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fq {

/// One decoded UTF-8 character: its code point and how many bytes it took.
/// A byte that does not start well-formed UTF-8 decodes as U+FFFD with length 1.
struct Rune {
  char32_t cp;
  int len;
  bool valid;
};
Rune DecodeRune(std::string_view s);
void AppendRune(std::string& out, char32_t cp);
bool IsValidUtf8(std::string_view s);
/// Number of Unicode code points (an invalid byte counts as one).
size_t CodePointCount(std::string_view s);

/// Unicode white space as Go's unicode.IsSpace defines it.
bool IsSpaceRune(char32_t cp);
/// Removes leading and trailing Unicode white space.
std::string_view TrimSpace(std::string_view s);
bool IsBlank(std::string_view s);

/// Unicode lower case, character by character (invalid bytes become U+FFFD).
std::string ToLower(std::string_view s);
/// Unicode upper case, character by character.
std::string ToUpper(std::string_view s);
/// ASCII-only lower case, leaving other bytes untouched.
std::string AsciiLower(std::string_view s);
/// Case-insensitive equality under Unicode simple case folding.
bool EqualFold(std::string_view a, std::string_view b);

/// The two-character escape of \b, \f, \n, \r and \t ("\\n" for a line feed), or nullptr.
const char* ShortEscape(char32_t c);

/// Go's %q: a double-quoted string with backslash escapes; printable Unicode kept,
/// everything else escaped (\n, \t, \xNN for invalid bytes, \uNNNN, \UNNNNNNNN).
std::string Quote(std::string_view s);

/// Left-aligned padding to `width` code points with spaces on the right; never cuts.
std::string PadRight(std::string_view s, size_t width);
/// Right-aligned padding to `width` characters with spaces on the left; never cuts.
std::string PadLeft(std::string_view s, size_t width);
/// %.2f
std::string FormatFixed2(double v);
/// %02d
std::string FormatPad2(int64_t v);

std::string Join(const std::vector<std::string>& parts, std::string_view sep);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

/// Lower-case hexadecimal of raw bytes.
std::string HexLower(std::string_view bytes);

}  // namespace fq

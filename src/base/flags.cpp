/*
 * Implements FlagSet, a Go-style option parser, and ParseGoInt. Registering a flag writes its
 * default into the typed target at once and stores the kind, the default as text and the usage in
 * a name-ordered map. Parse walks the arguments, looks each option up in that map and hands its
 * text to Set, which converts it by kind. Every failure goes through Fail, which writes the
 * message and then the whole usage listing to the error stream before returning the error.
 */
#include "base/flags.h"

#include <limits>

#include "base/text.h"

namespace fq {

void FlagSet::String(const std::string& name, std::string* target, std::string def,
                     std::string usage) {
  *target = def;
  // Registering the same name again replaces the earlier entry; the default is kept as text only
  // for the usage listing.
  flags_[name] = Flag{Kind::kString, target, std::move(def), std::move(usage)};
}

void FlagSet::Int(const std::string& name, int64_t* target, int64_t def, std::string usage) {
  *target = def;
  flags_[name] = Flag{Kind::kInt, target, std::to_string(def), std::move(usage)};
}

void FlagSet::Bool(const std::string& name, bool* target, bool def, std::string usage) {
  *target = def;
  flags_[name] = Flag{Kind::kBool, target, def ? "true" : "false", std::move(usage)};
}

void FlagSet::PrintUsage() {
  err_ << "Usage of " << name_ << ":\n";
  for (const auto& [name, f] : flags_) {
    std::string line = "  -" + name;
    // Boolean flags show no type word.
    const char* type = f.kind == Kind::kString ? "string" : f.kind == Kind::kInt ? "int" : "";
    if (*type != '\0') line += std::string(" ") + type;
    // Only a one-letter boolean flag ("  -v", four characters) keeps its usage on the same line
    // after a tab; every other flag moves it to an indented next line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    std::string usage = f.usage;
    // Each embedded newline becomes the same newline-indent-tab so that continuation lines align;
    // pos skips past the six inserted characters so they are not scanned again.
    for (size_t pos = 0; (pos = usage.find('\n', pos)) != std::string::npos; pos += 6) {
      usage.replace(pos, 1, "\n    \t");
    }
    line += usage;
    // The default is printed only when it differs from the kind's zero value, and a string default
    // is quoted, e.g. (default "/s \"q\"").
    bool zero = f.kind == Kind::kString ? f.def.empty()
                : f.kind == Kind::kInt  ? f.def == "0"
                                        : f.def == "false";
    if (!zero)
      line +=
          f.kind == Kind::kString ? " (default " + Quote(f.def) + ")" : " (default " + f.def + ")";
    err_ << line << "\n";
  }
}

// The message comes first, then the usage, matching the order the tests expect on the error
// stream.
Status FlagSet::Fail(const std::string& message) {
  err_ << message << "\n";
  PrintUsage();
  return Error(message);
}

Status FlagSet::Set(const std::string& name, Flag& f, const std::string& value) {
  switch (f.kind) {
    case Kind::kString:
      *static_cast<std::string*>(f.target) = value;
      return Ok();
    case Kind::kInt: {
      auto n = ParseGoInt(value);
      if (!n.ok()) {
        return Fail("invalid value " + Quote(value) + " for flag -" + name + ": " +
                    n.error().message());
      }
      *static_cast<int64_t*>(f.target) = *n;
      return Ok();
    }
    case Kind::kBool: {
      // Only these six spellings each are accepted; anything else, such as "yes", fails.
      static const char* kTrue[] = {"1", "t", "T", "TRUE", "true", "True"};
      static const char* kFalse[] = {"0", "f", "F", "FALSE", "false", "False"};
      for (const char* t : kTrue) {
        if (value == t) {
          *static_cast<bool*>(f.target) = true;
          return Ok();
        }
      }
      for (const char* t : kFalse) {
        if (value == t) {
          *static_cast<bool*>(f.target) = false;
          return Ok();
        }
      }
      return Fail("invalid boolean value " + Quote(value) + " for -" + name + ": parse error");
    }
  }
  // Reached only with a kind outside the three switch cases.
  return Ok();
}

Status FlagSet::Parse(std::span<const std::string> args) {
  size_t i = 0;
  rest_.clear();
  while (i < args.size()) {
    const std::string& s = args[i];
    // A lone "-" or any argument that does not start with '-' ends option parsing and is kept,
    // with everything after it, in Args().
    if (s.size() < 2 || s[0] != '-') break;
    size_t minuses = 1;
    if (s[1] == '-') {
      minuses = 2;
      // A bare "--" is consumed and ends parsing, so "-- --version" leaves just "--version".
      if (s.size() == 2) {
        ++i;
        break;
      }
    }
    std::string name = s.substr(minuses);
    // Rejects three leading dashes ("---api") and an empty name before '=' ("-=x").
    if (name.empty() || name[0] == '-' || name[0] == '=') return Fail("bad flag syntax: " + s);
    ++i;
    bool has_value = false;
    std::string value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // help and h count as help only when they are not registered. They print the usage with no
      // message line and return kHelpRequested, so the caller can tell a help request from a
      // mistake.
      if (name == "help" || name == "h") {
        PrintUsage();
        return Error(kHelpRequested);
      }
      return Fail("flag provided but not defined: -" + name);
    }
    Flag& f = it->second;
    // A boolean never consumes the next argument: without "=value" it is set to true, so in "-v
    // false" the word "false" stops parsing and stays in Args().
    if (f.kind == Kind::kBool) {
      FQ_TRY(Set(name, f, has_value ? value : "true"));
      continue;
    }
    // The next argument is taken as the value even when it looks like an option, so "--api -- x"
    // sets api to "--".
    if (!has_value && i < args.size()) {
      value = args[i];
      ++i;
      has_value = true;
    }
    if (!has_value) return Fail("flag needs an argument: -" + name);
    FQ_TRY(Set(name, f, value));
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Ok();
}

namespace {

// Go's rule for underscores in base-prefixed literals: only between digits or after the
// base prefix.
bool UnderscoreOK(const std::string& s) {
  // saw records what came before: '^' at the start, '0' after a digit or base prefix, '_' after an
  // underscore, '!' after anything else. An underscore must follow a digit or prefix, and the text
  // must not end on one.
  char saw = '^';
  size_t i = 0;
  bool hex = false;
  if (s.size() >= 1 && (s[0] == '-' || s[0] == '+')) ++i;
  // A 0b, 0o or 0x prefix (either case, through | 0x20) counts as a digit, so "0x_1F" passes.
  if (s.size() - i >= 2 && s[i] == '0') {
    char c = static_cast<char>(s[i + 1] | 0x20);
    if (c == 'b' || c == 'o' || c == 'x') {
      hex = c == 'x';
      i += 2;
      saw = '0';
    }
  }
  for (; i < s.size(); ++i) {
    char c = s[i];
    char lc = static_cast<char>(c | 0x20);
    if ((c >= '0' && c <= '9') || (hex && lc >= 'a' && lc <= 'f')) {
      saw = '0';
      continue;
    }
    if (c == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

}  // namespace

Result<int64_t> ParseGoInt(const std::string& input) {
  const Error syntax("parse error");
  const Error range("value out of range");
  if (input.empty()) return syntax;
  std::string s = input;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s = s.substr(1);
    if (s.empty()) return syntax;
  }
  int base = 10;
  bool prefixed = false;
  // A leading 0 chooses the base. 0x, 0b and 0o need at least one character after them; a plain
  // leading zero followed by more characters means octal, so "010" is 8, while "0" alone stays
  // decimal.
  if (s[0] == '0') {
    if (s.size() >= 3 && (s[1] | 0x20) == 'x') {
      base = 16;
      s = s.substr(2);
      prefixed = true;
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'b') {
      base = 2;
      s = s.substr(2);
      prefixed = true;
    } else if (s.size() >= 3 && (s[1] | 0x20) == 'o') {
      base = 8;
      s = s.substr(2);
      prefixed = true;
    } else if (s.size() >= 2) {
      base = 8;
      s = s.substr(1);
      prefixed = true;
    }
  }
  bool underscores = false;
  uint64_t n = 0;
  // The negative limit is one larger, so -9223372036854775808 fits while +9223372036854775808 is
  // out of range.
  const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  bool overflow = false;
  for (char c : s) {
    int d;
    // An underscore is skipped only after a prefix (the bare octal zero included) and is checked
    // later by UnderscoreOK; in plain decimal it falls through to the syntax error, so "1_000"
    // fails.
    if (c == '_' && prefixed) {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') {
      d = (c | 0x20) - 'a' + 10;
    } else {
      return syntax;
    }
    if (d >= base) return syntax;
    // On overflow n saturates and the loop keeps going, so a later bad digit still reports a
    // syntax error; otherwise the result is "value out of range", as with twenty nines.
    if (n > (std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d)) / base) {
      overflow = true;
      n = std::numeric_limits<uint64_t>::max();
      continue;
    }
    n = n * base + static_cast<uint64_t>(d);
  }
  if (underscores && !UnderscoreOK(input)) return syntax;
  if (overflow || n > limit) return range;
  // 2^63 cannot be negated as an int64_t, so it maps straight to the minimum value.
  if (neg)
    return n == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                    : -static_cast<int64_t>(n);
  return static_cast<int64_t>(n);
}

}  // namespace fq

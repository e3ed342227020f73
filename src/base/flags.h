#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace fq {

/// The command-line option parser shared by the entry and every command that takes
/// options: one or two leading dashes, the value after "=" or as the next argument, parsing
/// stops at the first non-option, a lone "-" or "--" (which is dropped). Diagnostics and the
/// usage listing go to the error stream; errors are returned, never ending the process.
class FlagSet {
 public:
  FlagSet(std::string name, std::ostream& err) : name_(std::move(name)), err_(err) {}

  void String(const std::string& name, std::string* target, std::string def, std::string usage);
  void Int(const std::string& name, int64_t* target, int64_t def, std::string usage);
  void Bool(const std::string& name, bool* target, bool def, std::string usage);

  Status Parse(std::span<const std::string> args);
  /// Arguments left after the options.
  const std::vector<std::string>& Args() const { return rest_; }
  /// "Usage of NAME:" and one entry per option in name order.
  void PrintUsage();

  static constexpr const char* kHelpRequested = "flag: help requested";

 private:
  enum class Kind { kString, kInt, kBool };
  struct Flag {
    Kind kind;
    void* target;
    std::string def;
    std::string usage;
  };
  Status Fail(const std::string& message);
  Status Set(const std::string& name, Flag& f, const std::string& value);

  std::string name_;
  std::ostream& err_;
  std::map<std::string, Flag> flags_;
  std::vector<std::string> rest_;
};

/// Parses an integer the way Go's strconv.ParseInt does with base 0 (prefixes 0x, 0o, 0b, 0,
/// underscores between digits). Errors read "parse error" or "value out of range".
Result<int64_t> ParseGoInt(const std::string& s);

}  // namespace fq

#pragma once

#include <ostream>
#include <span>
#include <string>

#include "api/client.h"
#include "base/deadline.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/time.h"
#include "state/store.h"

namespace fq::cli {

inline constexpr const char* kProgramName = "fernquill";
inline constexpr const char* kVersion = "0.2.0";

/// The command context, built once per run and handed to every command handler.
struct App {
  api::Client& client;
  state::Store& store;
  std::ostream& out;
  std::ostream& errOut;
  std::string home;
  std::string workDir;
  /// The file system and clock every command works through (replaceable in tests).
  FileSystem& fs = RealFS();
  Clock& clock = RealClock();
};

using Args = std::span<const std::string>;
/// Every command handler has this shape. Handlers without a time limit get Deadline::None().
using Handler = Status (*)(App& app, const Deadline& deadline, Args args);

/// `envOr`: the variable with surrounding white space removed when that is not empty,
/// else the fallback unchanged.
std::string EnvOr(const std::string& name, const std::string& fallback);

/// `run`: global options, the store, the context, the deadline and one handler.
Status Run(Args args, std::ostream& out, std::ostream& err);

/// The help text of the program.
extern const char* const kHelpText;

}  // namespace fq::cli

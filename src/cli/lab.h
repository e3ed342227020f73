#pragma once

#include <string>

#include "base/error.h"
#include "cli/app.h"

namespace fq::cli {

/// `labCommandOptions`: the parsed arguments of a lab subcommand.
struct LabCommandOptions {
  std::string module;  ///< normalized module ID
  std::string dir;
  std::string skill;   ///< init only
  std::string python;  ///< run only
};

/// `parseLabCommand`: the module first, then the subcommand's options, nothing left over.
/// `command` names the option set ("lab init", "lab run", "lab verify"); diagnostics go to
/// `err`.
Result<LabCommandOptions> ParseLabCommand(const std::string& command, Args args, bool with_skill,
                                          bool with_python, std::ostream& err);

/// `labPath`: the absolute lab directory: --dir when given, else (when `allow_work_dir` and
/// the working directory holds a lab of this module) the working directory, else
/// <workdir>/fernquill-labs/<module>.
std::string LabPath(App& app, const std::string& module, const std::string& dir,
                    bool allow_work_dir);

/// `errorsJoin`: "%v; recovery also failed: %w", the second error staying reachable.
Error ErrorsJoin(const Error& first, Error second);

}  // namespace fq::cli

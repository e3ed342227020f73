#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/deadline.h"
#include "base/error.h"

namespace fq {

/// A child process to run: the program's path, the arguments after it, the working
/// directory and the complete environment ("NAME=value" entries).
struct ProcessCommand {
  std::string program;
  std::vector<std::string> args;
  std::string dir;
  std::vector<std::string> env;
};

/// How a child process ended. `exit_code` is the exit status, -1 when the process did not
/// start, left no exit status or was killed by a signal (the deadline's kill included);
/// `status` holds an error only when the process could not be started or waited for.
struct ProcessResult {
  int exit_code = -1;
  Status status;
};

/// Runs child processes. Abstract so that tests can stand in for the real process.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// Runs `cmd` with standard input on the null device and its standard output and error
  /// forwarded to `out` / `err` (nullptr: discarded), and waits for it. When the deadline
  /// passes the child is killed (SIGKILL) and reaped; it is never left running.
  virtual ProcessResult Run(const Deadline& deadline, std::ostream* out, std::ostream* err,
                            const ProcessCommand& cmd) = 0;
};

/// `executeCommand` on posix_spawn.
class RealCommandRunner : public CommandRunner {
 public:
  ProcessResult Run(const Deadline& deadline, std::ostream* out, std::ostream* err,
                    const ProcessCommand& cmd) override;
};
CommandRunner& RealRunner();

/// Finds an executable regular file named `name` in the directories of $PATH. A match in a
/// relative directory (an empty entry means the current directory) is refused, so a program
/// is never picked up from wherever the command happens to run.
Result<std::string> LookPath(const std::string& name);

}  // namespace fq

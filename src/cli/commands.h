#pragma once

#include <string_view>

#include "cli/app.h"

namespace fq::cli {

/// One row of the dispatch table.
struct Command {
  std::string_view word;
  Handler handler;
  /// Whether the handler runs under the command deadline.
  bool uses_deadline;
};

/// Looks a command word up (exact, case-sensitive); nullptr when it is not in the table.
const Command* FindCommand(std::string_view word);

// Handlers, one file per command or family of commands.
Status Help(App& app, const Deadline& deadline, Args args);
Status Version(App& app, const Deadline& deadline, Args args);
Status Lab(App& app, const Deadline& deadline, Args args);
Status Portfolio(App& app, const Deadline& deadline, Args args);

}  // namespace fq::cli

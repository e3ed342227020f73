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
// Browsing (catalog.cpp).
Status News(App& app, const Deadline& deadline, Args args);
Status Search(App& app, const Deadline& deadline, Args args);
Status Info(App& app, const Deadline& deadline, Args args);
// local.cpp
Status Scan(App& app, const Deadline& deadline, Args args);
Status List(App& app, const Deadline& deadline, Args args);
// roots.cpp
Status Roots(App& app, const Deadline& deadline, Args args);
// install.cpp, update.cpp
Status Install(App& app, const Deadline& deadline, Args args);
Status Update(App& app, const Deadline& deadline, Args args);
// remove.cpp, trash.cpp
Status Remove(App& app, const Deadline& deadline, Args args);
Status Restore(App& app, const Deadline& deadline, Args args);
Status Trash(App& app, const Deadline& deadline, Args args);
// doctor.cpp
Status Doctor(App& app, const Deadline& deadline, Args args);
Status Lab(App& app, const Deadline& deadline, Args args);
Status Portfolio(App& app, const Deadline& deadline, Args args);

}  // namespace fq::cli

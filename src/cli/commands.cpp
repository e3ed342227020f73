/*
 * Maps command words to handlers through one fixed table and implements the two handlers that only
 * print text. FindCommand returns a pointer into that static constant table, so the pointer stays
 * valid for the whole run.
 */
#include "cli/commands.h"

#include <array>

namespace fq::cli {

namespace {

// Each word appears once and several words share a handler, so "-h", "--help" and "help" behave
// alike.
constexpr auto kCommands = std::to_array<Command>({
    {"help", Help, false},           {"-h", Help, false},           {"--help", Help, false},
    {"version", Version, false},     {"--version", Version, false}, {"news", News, true},
    {"search", Search, true},        {"info", Info, true},          {"scan", Scan, false},
    {"list", List, false},           {"install", Install, true},    {"update", Update, true},
    {"remove", Remove, false},       {"restore", Restore, false},   {"trash", Trash, false},
    {"doctor", Doctor, true},        {"roots", Roots, false},       {"lab", Lab, true},
    {"portfolio", Portfolio, false},
});

}  // namespace

const Command* FindCommand(std::string_view word) {
  for (const Command& c : kCommands) {
    if (c.word == word) return &c;
  }
  return nullptr;
}

Status Help(App& app, const Deadline&, Args) {
  app.out << kHelpText;
  return Ok();
}

Status Version(App& app, const Deadline&, Args) {
  app.out << kProgramName << " " << kVersion << "\n";
  return Ok();
}

}  // namespace fq::cli

#pragma once

#include <optional>
#include <string>

namespace fq::cli {

/// `isTerminal`: whether standard input is an interactive terminal. Confirmation prompts
/// are only shown on one; elsewhere commands ask for their confirming option instead.
bool IsTerminal();

/// The first word of one line read from standard input (leading blanks skipped); empty for
/// an empty line, nullopt at end of input.
std::optional<std::string> ReadAnswerWord();

}  // namespace fq::cli

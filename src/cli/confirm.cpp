/*
 * Terminal check and one-word answer reading for confirmation prompts, built on the OS layer's
 * standard input helpers.
 */
#include "cli/confirm.h"

#include <sstream>

#include "base/os.h"

namespace fq::cli {

bool IsTerminal() {
  return os::StdinIsTerminal();
}

std::optional<std::string> ReadAnswerWord() {
  auto line = os::ReadStdinLine();
  if (!line) return std::nullopt;
  std::istringstream words(*line);
  std::string word;
  words >> word;
  return word;
}

}  // namespace fq::cli

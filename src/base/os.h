#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

/// The process environment: variables, the home, working and configuration directories,
/// and the terminal. The POSIX calls behind these live in os.cpp only.
namespace fq::os {

std::optional<std::string> Getenv(const std::string& name);
/// Every variable of the environment as "NAME=value", in the order the process holds them.
std::vector<std::string> Environ();
/// $HOME; an error when it is not set.
Result<std::string> HomeDir();
Result<std::string> WorkingDirectory();
/// The per-user configuration directory: $XDG_CONFIG_HOME, else $HOME/.config
/// (on Windows the folder named by %AppData%).
Result<std::string> UserConfigDir();
/// True when standard input is an interactive terminal.
bool StdinIsTerminal();
/// Reads one line from standard input (without its line end); nullopt at end of input.
std::optional<std::string> ReadStdinLine();
/// A random number from the system's entropy source, for unique names.
uint64_t RandomU64();

}  // namespace fq::os

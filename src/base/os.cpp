/*
 * Thin wrappers over the process environment, the working directory, standard input and random
 * numbers. The configuration lookups return an Error with a readable message when the variables
 * they need are unset or empty.
 */
#include "base/os.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <random>

#include "base/path.h"

// The process environment array from the C library, declared here for Environ.
extern char** environ;

namespace fq::os {

std::optional<std::string> Getenv(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::vector<std::string> Environ() {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) out.emplace_back(*e);
  return out;
}

Result<std::string> HomeDir() {
  auto home = Getenv("HOME");
  // An empty $HOME counts as undefined.
  if (!home || home->empty()) return Error("$HOME is not defined");
  return *home;
}

Result<std::string> WorkingDirectory() {
  std::string buf(4096, '\0');
  // Doubles the buffer while getcwd reports ERANGE, and returns any other errno as an error.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return ErrnoError("getwd", errno);
    buf.resize(buf.size() * 2);
  }
  // Trims the buffer to the path's terminating NUL.
  buf.resize(std::char_traits<char>::length(buf.c_str()));
  return buf;
}

Result<std::string> UserConfigDir() {
  auto xdg = Getenv("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty()) {
    // A relative $XDG_CONFIG_HOME is an error, not a fallback to $HOME.
    if (!path::IsAbs(*xdg)) return Error("path in $XDG_CONFIG_HOME is relative");
    return *xdg;
  }
  auto home = Getenv("HOME");
  if (!home || home->empty()) return Error("neither $XDG_CONFIG_HOME nor $HOME are defined");
  return *home + "/.config";
}

bool StdinIsTerminal() {
  return isatty(STDIN_FILENO) == 1;
}

std::optional<std::string> ReadStdinLine() {
  // Read byte by byte from the descriptor so nothing beyond the line is consumed.
  std::string line;
  bool any = false;
  char c;
  // Returns nullopt only when nothing was read. A last line without a newline is returned as it
  // is, and a read error other than EINTR ends the line like end of file.
  while (true) {
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    any = true;
    if (c == '\n') return line;
    line.push_back(c);
  }
  if (!any) return std::nullopt;
  return line;
}

uint64_t RandomU64() {
  // Each thread seeds its own generator once, combining two random_device draws into a 64-bit
  // seed.
  static thread_local std::mt19937_64 gen([] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }());
  return gen();
}

}  // namespace fq::os

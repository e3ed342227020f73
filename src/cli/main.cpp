/*
 * Runs the CLI on the arguments after the program name; any failing status prints "error:
 * <message>" to stderr and exits 1.
 */
#include <iostream>
#include <string>
#include <vector>

#include "cli/app.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fq::Status st = fq::cli::Run(args, std::cout, std::cerr);
  std::cout.flush();
  if (!st.ok()) {
    std::cerr << "error: " << st.error().message() << "\n";
    return 1;
  }
  return 0;
}

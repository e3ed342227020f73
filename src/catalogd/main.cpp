// fernquill-catalog: a self-hosted catalog for teams, offline use, tests and demonstrations.
//
//   fernquill-catalog [serve] [options]      serve a catalog folder (the default)
//   fernquill-catalog pack [options] FOLDER  pack one Skill folder into a package and manifest
//   fernquill-catalog check [--root DIR]     validate a whole catalog folder
//   fernquill-catalog help
#include <iostream>
#include <string>
#include <vector>

#include "base/flags.h"
#include "catalogd/serve.h"
#include "catalogd/tools.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  fernquill-catalog [serve] [--root DIR] [--host ADDR] [--port N] [--port-file FILE]\n"
    "                    [--prefix PATH]\n"
    "  fernquill-catalog pack [--out DIR] [--id ID] [--version V] [--source-url URL]\n"
    "                    [--source-commit SHA] [--license L] [--created-at TIME] FOLDER\n"
    "  fernquill-catalog check [--root DIR | DIR]\n"
    "  fernquill-catalog help\n"
    "\n"
    "serve listens on 127.0.0.1 unless --host names another address.\n"
    "See fernquill-catalog(1) and docs/catalog-format.md.\n";

fq::Status Dispatch(std::vector<std::string> args) {
  // Without a subcommand word the options are those of serve, as they always were.
  std::string word = args.empty() || args[0].rfind("-", 0) == 0 ? "serve" : args[0];
  if (!args.empty() && args[0] == word) args.erase(args.begin());
  if (word == "serve") return fq::catalogd::Serve(args, std::cout, std::cerr);
  if (word == "pack") return fq::catalogd::Pack(args, std::cout, std::cerr);
  if (word == "check") return fq::catalogd::Check(args, std::cout, std::cerr);
  if (word == "help") {
    std::cout << kUsage;
    return fq::Ok();
  }
  std::cerr << kUsage;
  return fq::Error("unknown subcommand " + word);
}

}  // namespace

int main(int argc, char** argv) {
  fq::Status st = Dispatch(std::vector<std::string>(argv + 1, argv + argc));
  if (!st.ok()) {
    // Asking for -h printed the option list already.
    if (st.error().message() == fq::FlagSet::kHelpRequested) return 0;
    std::cout.flush();
    std::cerr << "error: " << st.error().message() << "\n";
    return 1;
  }
  return 0;
}

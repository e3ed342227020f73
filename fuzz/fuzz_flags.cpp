// The option parser over arbitrary argument lists (arguments separated by zero bytes).
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/flags.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string cur;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(cur);
  std::ostringstream err;
  FlagSet fs("fuzz", err);
  std::string a, b;
  int64_t n;
  bool flag;
  fs.String("api", &a, "x", "api");
  fs.String("state-dir", &b, "", "state");
  fs.Int("limit", &n, 10, "limit");
  fs.Bool("all", &flag, false, "all");
  Status st = fs.Parse(args);
  // The leftovers are always a suffix of the input.
  if (st.ok() && fs.Args().size() > args.size()) __builtin_trap();
  return 0;
}

// Official lab archives: arbitrary bytes unpacked into a scratch folder. Nothing may be
// written outside it.
#include <cstdint>
#include <string>

#include "base/fs.h"
#include "fuzz/fuzz_util.h"
#include "lab/archive.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string target = fuzzing::ScratchDir() + "/lab/inner";
  (void)RealFS().MkdirAll(target, 0700);
  (void)lab::ExtractArchive(RealFS(), std::string_view(reinterpret_cast<const char*>(data), size),
                            target);
  // The only entry beside the target folder is the target itself.
  auto entries = RealFS().ReadDir(fuzzing::ScratchDir() + "/lab");
  if (!entries.ok() || entries->size() != 1) __builtin_trap();
  (void)RealFS().RemoveAll(fuzzing::ScratchDir() + "/lab");
  return 0;
}

// pytest JUnit reports: arbitrary XML parsed into test results.
#include <cstdint>
#include <string>

#include "base/fs.h"
#include "fuzz/fuzz_util.h"
#include "lab/junit.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // ParseJUnit reads from a file, so each input is written to the same path in the run's scratch
  // folder, replacing the previous one.
  const std::string report = fuzzing::ScratchDir() + "/junit.xml";
  if (!WriteFile(RealFS(), report, std::string_view(reinterpret_cast<const char*>(data), size),
                 0644)
           .ok()) {
    // Trapping here stops the run rather than parsing a stale or missing report.
    __builtin_trap();
  }
  auto results = lab::ParseJUnit(RealFS(), report);
  if (results.ok()) {
    for (const auto& r : *results) {
      // Every result must be either passed or failed, with a detail of at most 2003 bytes.
      if (r.Status != "passed" && r.Status != "failed") __builtin_trap();
      if (r.Detail.size() > 2003) __builtin_trap();
    }
  }
  return 0;
}

/*
 * Hands each fuzzer one lazily created temporary folder per process and a one-file ZIP package
 * built in memory.
 */
#include "fuzz/fuzz_util.h"

#include <cstdlib>

#include "install/zip_testing.h"

namespace fq::fuzzing {

const std::string& ScratchDir() {
  static const std::string dir = [] {
    std::string tmpl = "/tmp/fq-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place.
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

std::string SamplePackage() {
  return testing::BuildZip({{"SKILL.md", "# Sample\n"}});
}

}  // namespace fq::fuzzing

// Arbitrary manifest JSON verified against a small fixed package.
#include <cstdint>
#include <string>

#include "base/fs.h"
#include "base/json_reader.h"
#include "fuzz/fuzz_util.h"
#include "install/package.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = ParseFirstJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok()) return 0;
  model::Manifest m;
  // Only manifests the decoder accepts reach extraction.
  if (!model::DecodeManifest(*doc, &m).ok()) return 0;
  // The sample package is built once per process and reopened on every run, so failing to open it
  // traps.
  static const std::string package = fuzzing::SamplePackage();
  auto pkg = install::OpenPackage(package);
  if (!pkg.ok()) __builtin_trap();
  // The stage folder is removed after each run, so every input starts without one.
  const std::string& dir = fuzzing::ScratchDir();
  (void)install::ExtractVerified(RealFS(), **pkg, dir + "/stage", m);
  (void)RealFS().RemoveAll(dir + "/stage");
  return 0;
}

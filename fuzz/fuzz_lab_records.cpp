// Lab metadata and evidence decoders: what decodes re-encodes to JSON that decodes again.
#include <cstdint>
#include <string>

#include "base/json_reader.h"
#include "lab/records.h"

using namespace fq;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = ParseFirstJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc.ok()) return 0;
  // Only acceptance is compared: a metadata record that decodes must encode to text that parses
  // and decodes again, but the values are not checked for equality.
  if (auto m = lab::DecodeMetadata(*doc); m.ok()) {
    auto again = ParseFirstJson(lab::EncodeMetadata(*m));
    if (!again.ok() || !lab::DecodeMetadata(*again).ok()) __builtin_trap();
  }
  // The same round trip for verification evidence, run whether or not the metadata decoded.
  if (auto v = lab::DecodeVerification(*doc); v.ok()) {
    auto again = ParseFirstJson(lab::EncodeVerification(*v));
    if (!again.ok() || !lab::DecodeVerification(*again).ok()) __builtin_trap();
  }
  return 0;
}

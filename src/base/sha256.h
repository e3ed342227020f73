#pragma once

#include <string>
#include <string_view>

namespace fq {

/// Streaming SHA-256 (OpenSSL).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(std::string_view data);
  /// Finishes the digest and returns 64 lower-case hexadecimal characters.
  std::string HexDigest();

 private:
  void* ctx_;
};

/// SHA-256 of bytes as 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view data);

}  // namespace fq

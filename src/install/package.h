#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"
#include "model/catalog.h"

namespace fq::install {

/// Limits of a catalog package.
inline constexpr size_t kMaxManifestFiles = 100;
inline constexpr int64_t kMaxExpandedBytes = 5 * 1024 * 1024;
inline constexpr size_t kBinarySniffBytes = 16384;
/// The manifest file written into every installed folder.
inline constexpr const char* kInstalledManifestName = ".fernquill-manifest.json";

/// One catalog package opened as a ZIP archive from memory. The bytes it was opened from
/// must outlive it.
class Package {
 public:
  virtual ~Package() = default;
};

/// Opens package bytes as a ZIP archive ("invalid ZIP package: %w").
Result<std::unique_ptr<Package>> OpenPackage(std::string_view bytes);

/// Verifies the package against its manifest (identity digest, limits, paths, media types,
/// sizes, SHA-256, text-only content) and writes its files and ".fernquill-manifest.json"
/// into `dest`. The first failing check ends it; files already written stay in `dest`,
/// which is a staging directory the caller removes.
Status ExtractVerified(FileSystem& fs, Package& pkg, const std::string& dest,
                       const model::Manifest& manifest);

/// Accepts the manifest's PackageSHA256 when it matches its identity in manifest order,
/// sorted order, or (single-file manifests) SHA-256 of "skillId:sourceCommit:fileSha256".
Status VerifyManifestIdentity(const model::Manifest& manifest);

/// The cleaned relative form of a package path, or "unsafe path %q".
Result<std::string> SafeRelative(std::string_view p);
/// The one media type a packaged path may carry, or "" when it may not be packaged.
std::string ExpectedMediaType(std::string_view p);
/// True when the first 16,384 bytes hold a zero byte or malformed UTF-8. A character cut by
/// the end of that window is judged whole, so valid text is never taken for binary.
bool IsLikelyBinary(std::string_view data);

}  // namespace fq::install

#pragma once

#include <string>

#include "model/catalog.h"

namespace fq::install {

/// The package identity digest of a manifest: SHA-256 (lower-case hex) of the compact JSON
/// {"skillId":..,"sourceCommit":..,"files":[[path,sha256],...]} with each file's digest
/// lower-cased, in manifest order or, when `sorted`, ordered by path bytes.
std::string PackageIdentity(const model::Manifest& manifest, bool sorted);

}  // namespace fq::install

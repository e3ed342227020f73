#pragma once

#include <string>

#include "model/catalog.h"

namespace fq::install {

/// `packageIdentity`: the SHA-256 (64 lower-case hexadecimal characters) of the compact JSON
/// record {"skillId":..,"sourceCommit":..,"files":[[path,sha256],...]} built from the
/// manifest: paths unchanged, digests lower-cased, files in manifest order or, with
/// `sorted`, ordered by path bytes. A manifest's packageSha256 names its contents this way,
/// so both the catalog server (when packing) and the package verifier compute it here.
std::string PackageIdentity(const model::Manifest& manifest, bool sorted);

}  // namespace fq::install

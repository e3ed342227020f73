#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"
#include "lab/records.h"

namespace fq::lab {

/// `Verify`: proves from files alone, executing nothing, that a lab directory holds valid
/// evidence of a passing official run: intact metadata and control files, evidence of this
/// lab version and Skill context, the official command, the current fixtures, only passing
/// tests and every artifact byte for byte as recorded. Returns the evidence unchanged, or
/// the first failed check's error.
Result<Verification> Verify(FileSystem& fs, const std::string& lab_dir, const std::string& module);

}  // namespace fq::lab

#pragma once

#include <string>

#include "base/error.h"
#include "base/fs.h"
#include "lab/records.h"

namespace fq::lab {

/// The test command every official lab records.
inline const std::vector<std::string> kTestCommand = {"python", "-m", "pytest", "-q"};

/// `LoadMetadata`: reads `.fernquill-lab.json` in `root` (used as given) and validates it
/// step by step: strict decoding, the module ID exactly as in the table, schema and kind,
/// module number, lab version, source URL, a non-empty control manifest and the official
/// test command. The first failing check decides the error.
Result<Metadata> LoadMetadata(FileSystem& fs, const std::string& root);

}  // namespace fq::lab

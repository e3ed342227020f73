#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "lab/records.h"

namespace fq::lab {

/// Failure texts longer than this many bytes are cut and end with "...".
inline constexpr size_t kMaxDetailBytes = 2000;

/// `parseJUnit` with `decodeTestCase`: the test results of a JUnit XML report in report
/// order. Every "testcase" element (local name, any namespace, any depth) gives one result
/// with ID and Name "classname::name" (or the name alone); a "failure", "error" or "skipped"
/// inside it makes it failed, with that element's own text (trimmed, cut at 2000 bytes) as
/// the detail. A missing file gives the file system's not-exist error; a malformed or
/// truncated report is an error ("parse pytest JUnit output: %w" outside a test case).
Result<std::vector<TestResult>> ParseJUnit(FileSystem& fs, const std::string& path);

}  // namespace fq::lab

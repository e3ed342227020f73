#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "base/time.h"
#include "model/local.h"

namespace fq::lab {

/// One verified lab in a portfolio.
struct PortfolioEntry {
  std::string ModuleID;
  int64_t ModuleNumber = 0;  ///< 0 when the module is not in the table
  std::string LabVersion;
  std::string SkillID;  ///< left out of the JSON when empty
  std::string VerifiedAt;
  int64_t TestCount = 0;
  int64_t ArtifactCount = 0;
  std::string VerificationRef;
};

/// portfolio.json.
struct Portfolio {
  int64_t SchemaVersion = 1;
  std::string GeneratedAt;
  std::vector<PortfolioEntry> Entries;
};

std::string EncodePortfolio(const Portfolio& p);

/// What an export did: the absolute destination, how many labs it holds, and one message
/// for every lab that failed verification and was left out (also on failure).
struct ExportResult {
  std::string dest;
  int count = 0;
  std::vector<std::string> skipped;
  Status status;
};

/// `ExportPortfolio`: re-verifies every lab and copies the valid evidence into a new folder
/// at `dest`, assembled under a temporary ".fernquill-portfolio-" name beside it and moved
/// into place by one rename; the temporary folder is removed on every failure. Fails with
/// "no locally valid FernQuill lab evidence was found" when no lab verifies.
ExportResult ExportPortfolio(FileSystem& fs, const std::vector<model::LabRecord>& labs,
                             const std::string& dest, Time now);

/// `copyVerifiedFile`: copies one evidence file after checking once more that it is a regular
/// file, that its hash is still `expected_sha` (when given, letter case ignored) and that
/// the bytes read are as many as were hashed. An existing target is refused
/// ("duplicate portfolio evidence path: %s").
Status CopyVerifiedFile(FileSystem& fs, const std::string& source, const std::string& target,
                        const std::string& name, const std::string& expected_sha);

/// `buildPortfolioReadme`: the portfolio's README.md text.
std::string BuildPortfolioReadme(const std::vector<PortfolioEntry>& entries);

}  // namespace fq::lab

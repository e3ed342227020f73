/*
 * Loads a lab root's metadata file and accepts it only when every field agrees with the official
 * conventions. The file is read, the first JSON value is parsed and decoded, and the fields are
 * then checked in sequence, returning at the first failure.
 */
#include "lab/metadata.h"

#include "base/path.h"
#include "lab/modules.h"
#include "lab/source_url.h"

namespace fq::lab {

Result<Metadata> LoadMetadata(FileSystem& fs, const std::string& root) {
  auto data = ReadFile(fs, path::Join(root, kMetadataFile));
  if (!data.ok()) return Error::Wrap("read official lab metadata", std::move(data).error());
  auto json = ParseFirstJson(*data);
  if (!json.ok()) return Error::Wrap("invalid official lab metadata", std::move(json).error());
  auto decoded = DecodeMetadata(*json);
  if (!decoded.ok()) {
    return Error::Wrap("invalid official lab metadata", std::move(decoded).error());
  }
  Metadata m = std::move(decoded).value();

  auto module = NormalizeModule(m.ModuleID);
  // The ID must already be in normal form: "Module-2" would normalize to a listed ID but differ
  // from it, and is refused.
  if (!module.ok() || *module != m.ModuleID) {
    return Error("invalid module ID in official lab metadata");
  }
  if (m.SchemaVersion != 1 || m.Kind != kOfficialKind) {
    return Error("unsupported or non-official lab metadata");
  }
  if (m.ModuleNumber != ModuleNumber(m.ModuleID)) {
    return Error("module number does not match module ID");
  }
  // The archive hash must be 64 characters, and the version must be exactly "sha256:" followed by
  // it.
  if (m.ArchiveSHA256.size() != 64 || m.LabVersion != "sha256:" + m.ArchiveSHA256) {
    return Error("invalid official lab version");
  }
  FQ_TRY(ValidateSourceURL(m.SourceURL, m.ModuleID));
  if (m.ControlFiles.empty() || m.TestSuiteHash.size() != 64) {
    return Error("official lab control manifest is incomplete");
  }
  if (m.TestCommand != kTestCommand) return Error("unsupported official test command");
  return m;
}

}  // namespace fq::lab

#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

/// The authoring subcommands of fernquill-catalog, for teams that keep their own catalog.
namespace fq::catalogd {

/// `pack [options] FOLDER`: packs one Skill folder into OUT/ID.zip and OUT/ID.manifest.json.
/// FOLDER is either a plain Skill folder (all its files are packed) or a catalog entry
/// skills/ID holding skill.json and files/ (files/ is packed and the record supplies the id,
/// version, source URL, commit and license). Options --id, --version, --source-url,
/// --source-commit, --license and --created-at set or override those fields; --out names the
/// output folder (default: the working directory). Refusals carry the client's messages.
Status Pack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

/// `check [--root DIR]` or `check DIR`: validates a catalog folder (see CheckCatalog), prints
/// each problem on its own line, and fails when there was any.
Status Check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace fq::catalogd

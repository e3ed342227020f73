#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/fs.h"

namespace fq::lab {

/// `safeRelative`: the cleaned relative path of an archive entry or recorded path. Backslashes
/// count as separators; empty, rooted, drive-qualified (any ":") and escaping names fail with
/// "unsafe archive path %q", names with a reserved Windows device element with
/// "reserved Windows path blocked: %s". The rules hold on every platform, so a lab that is
/// safe here is safe on Windows too.
Result<std::string> SafeRelative(std::string_view name);

/// `isReservedWindowsName`: true for CON, PRN, AUX, NUL, COM1-9 and LPT1-9 in any case,
/// with any extension and with trailing blanks before the first dot.
bool IsReservedWindowsName(std::string_view element);

/// `ResolveRelative`: the absolute path inside `root` that a recorded relative name denotes;
/// fails when the name is unsafe or leaves the root ("path escaped lab root: %s").
Result<std::string> ResolveRelative(std::string_view root, std::string_view name);

/// `directoryExists`: whether the path (links followed) is a directory; a missing path is
/// false, other status errors are returned.
Result<bool> DirectoryExists(FileSystem& fs, const std::string& p);

/// `prepareDestination`: makes sure `p` can become a new lab or portfolio directory. A missing
/// path is fine, an empty directory is removed; a directory with entries fails with
/// "lab destination is not empty: %s", anything else with
/// "lab destination already exists and is not a directory: %s".
Status PrepareDestination(FileSystem& fs, const std::string& p);

}  // namespace fq::lab

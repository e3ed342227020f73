#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs.h"
#include "model/local.h"

/// The agent platforms and their Skill roots: detection from the home and working
/// directories, narrowing a root list for a scan or an install, and the writability probe.
/// Everything but EnsureWritable is path arithmetic and never touches the disk.
namespace fq::platform {

/// The platform labels, all lower case. "all" is a target word but not a platform.
inline constexpr std::array<std::string_view, 4> kPlatforms = {"codex", "claude", "workbuddy",
                                                               "custom"};
inline constexpr std::string_view kAllTarget = "all";
/// The name prefix of the probe file that EnsureWritable creates and removes.
inline constexpr std::string_view kWriteProbePrefix = ".fernquill-write-test-";

/// True when the word is exactly one of kPlatforms.
bool IsPlatform(std::string_view word);

/// The roots that the agents use for this user and working directory, made absolute and
/// cleaned, without case-insensitive duplicates (the earlier table row wins), sorted stably
/// by platform, then scope. Never fails: a row whose path cannot be made absolute is left out.
std::vector<model::Root> Detect(const std::string& home, const std::string& work_dir);

/// The roots a scan walks for a target word (trimmed, case-insensitive): every root for
/// "all", else the roots whose platform equals the word. Fails on an unknown word and when
/// a platform has no root.
Result<std::vector<model::Root>> FilterForScan(const std::vector<model::Root>& roots,
                                               std::string_view target);

/// The install targets for a target word (case-insensitive, not trimmed): only roots of
/// scope "user" or platform "custom" qualify. "all" drops repeated platform+path pairs and
/// may return an empty list; a platform word with no target fails.
Result<std::vector<model::Root>> Select(const std::vector<model::Root>& roots,
                                        std::string_view target);

/// Creates the root directory if needed (mode 0755), then proves it writable by creating
/// and deleting an exclusive probe file named kWriteProbePrefix + a random number.
/// File-system errors come back unchanged.
Status EnsureWritable(FileSystem& fs, const model::Root& root);

}  // namespace fq::platform

#pragma once

#include <string>

namespace fq::fuzzing {

/// A private scratch directory for the whole fuzzing run.
const std::string& ScratchDir();
/// A small valid package archive (SKILL.md only).
std::string SamplePackage();

}  // namespace fq::fuzzing

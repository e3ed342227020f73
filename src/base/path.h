#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

/// Lexical path arithmetic in the platform's separator form. Nothing here touches the disk
/// except Abs, which asks for the working directory.
namespace fq::path {

inline constexpr char kSeparator = '/';

/// The shortest equivalent path by text alone: repeated separators collapsed, "." removed,
/// ".." resolved against the element before it, no trailing separator except for the root,
/// and "" becoming ".".
std::string Clean(std::string_view p);
/// Joins the non-empty elements with the separator and cleans the result ("" if all empty).
std::string Join(std::string_view a, std::string_view b);
std::string Join(std::string_view a, std::string_view b, std::string_view c);
std::string Join(std::string_view a, std::string_view b, std::string_view c, std::string_view d);
bool IsAbs(std::string_view p);
/// The path made absolute against the working directory, cleaned.
Result<std::string> Abs(std::string_view p);
/// The path made absolute against `base` (itself absolute), cleaned.
std::string AbsFrom(std::string_view base, std::string_view p);
/// A relative path that is lexically equivalent to target when joined to base.
/// Fails when no such path exists (one absolute and one relative path).
Result<std::string> Rel(std::string_view base, std::string_view target);
/// The last element ("." for an empty path, "/" for the root).
std::string Base(std::string_view p);
/// Everything but the last element, cleaned.
std::string Dir(std::string_view p);
/// True when a cleaned relative path leaves its base: "..", or "../" at its start.
bool EscapesBase(std::string_view cleaned_rel);
/// The cleaned form of a name from an archive or manifest that must stay inside its base.
/// Backslashes count as "/" (`slashed` receives the name in that form); an empty name, a
/// leading "/", any ":", and a name that cleans to ".", "..", "../..." or an absolute path
/// are refused with nullopt.
std::optional<std::string> CleanInsideName(std::string_view name, std::string* slashed);
/// The path with every separator turned into "/".
std::string ToSlash(std::string_view p);
/// The path with every "/" turned into the platform separator.
std::string FromSlash(std::string_view p);

}  // namespace fq::path

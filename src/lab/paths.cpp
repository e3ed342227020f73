/*
 * Validates and resolves lab-relative paths and checks destination directories. SafeRelative
 * cleans a name and then rejects it if any of its elements is a reserved Windows device name.
 * ResolveRelative builds on SafeRelative to produce an absolute path that must stay under a given
 * root. DirectoryExists and PrepareDestination treat a missing path as a normal result and return
 * any other stat error to the caller.
 */
#include "lab/paths.h"

#include "base/path.h"
#include "base/text.h"

namespace fq::lab {

Result<std::string> SafeRelative(std::string_view name) {
  std::string s;
  // The out-parameter s holds the text that both error messages below quote.
  std::optional<std::string> inside = path::CleanInsideName(name, &s);
  if (!inside) return Error("unsafe archive path " + Quote(s));
  const std::string& cleaned = *inside;
  std::string_view rest = cleaned;
  // Each separator-delimited element is checked in turn, so for "a/con.txt/b" the walk stops at
  // "con.txt" with the reserved-name error.
  while (!rest.empty()) {
    size_t sep = rest.find(path::kSeparator);
    std::string_view element = rest.substr(0, sep);
    if (IsReservedWindowsName(element)) return Error("reserved Windows path blocked: " + s);
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  return cleaned;
}

bool IsReservedWindowsName(std::string_view element) {
  // Only the part before the first dot counts, so "nul.tar.gz" is tested as "NUL" and "aux .txt"
  // as "AUX" once the trailing blank is trimmed.
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
  const std::string upper = ToUpper(stem);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  // Port names need exactly one digit from 1 to 9 after the prefix: "COM1" and "lpt9" match, while
  // "COM0" and "COM10" do not.
  return upper.size() == 4 && (StartsWith(upper, "COM") || StartsWith(upper, "LPT")) &&
         upper[3] >= '1' && upper[3] <= '9';
}

Result<std::string> ResolveRelative(std::string_view root, std::string_view name) {
  FQ_ASSIGN_OR_RETURN(std::string cleaned, SafeRelative(name));
  FQ_ASSIGN_OR_RETURN(std::string abs_root, path::Abs(root));
  std::string joined = path::Join(abs_root, cleaned);
  auto rel = path::Rel(abs_root, joined);
  // The joined path is measured against the absolute root, and the result is returned only when it
  // stays under that root.
  if (!rel.ok() || path::EscapesBase(*rel)) {
    return Error("path escaped lab root: " + std::string(name));
  }
  return joined;
}

Result<bool> DirectoryExists(FileSystem& fs, const std::string& p) {
  auto info = fs.Stat(p);
  if (!info.ok()) {
    if (info.error().Is(ErrorKind::kNotExist)) return false;
    return info.error();
  }
  return info->IsDir();
}

Status PrepareDestination(FileSystem& fs, const std::string& p) {
  auto info = fs.Stat(p);
  if (!info.ok()) {
    if (info.error().Is(ErrorKind::kNotExist)) return Ok();
    return info.error();
  }
  if (!info->IsDir()) return Error("lab destination already exists and is not a directory: " + p);
  FQ_ASSIGN_OR_RETURN(std::vector<DirEntry> entries, fs.ReadDir(p));
  if (!entries.empty()) return Error("lab destination is not empty: " + p);
  // The empty directory is removed so that ExportPortfolio's final rename can create the
  // destination path itself.
  return fs.Remove(p);
}

}  // namespace fq::lab

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cli/app.h"
#include "model/local.h"

/// Root helpers shared by the command handlers (roots, doctor, scan, install, remove).
namespace fq::cli {

/// `allRoots`: the detected roots of the context's home and working directories, then the
/// custom roots from the store, keeping the first root for each cleaned, lower-cased path
/// (so a custom root at a detected path hides behind the detected row). Not sorted again.
/// Fails only when the store cannot list its roots; that error comes back unchanged.
Result<std::vector<model::Root>> AllRoots(App& app);

/// `samePath`: both paths made absolute and cleaned, compared under Unicode simple case
/// folding. A path that cannot be made absolute is compared in its cleaned form.
bool SamePath(std::string_view a, std::string_view b);

/// `normalizedPath`: the cleaned path in lower case; not made absolute. Inventory rows are
/// matched by this key.
std::string NormalizedPath(std::string_view p);

/// A path typed by the user made absolute against the context's working directory, cleaned.
std::string AbsFromWorkDir(const App& app, std::string_view p);

}  // namespace fq::cli

#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "base/error.h"

namespace fq::catalogd {

/// Loads the catalog folder and serves it until the process is stopped. Options: --root,
/// --host (127.0.0.1 unless given: another address makes the catalog readable from other
/// machines, so it must be asked for), --port, --port-file, --prefix. The bound address goes
/// to `out`, option diagnostics and the warning for a non-loopback address to `err`.
Status Serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace fq::catalogd

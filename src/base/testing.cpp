/*
 * TempDir makes a unique directory under $TMPDIR, or under /tmp when $TMPDIR is unset or empty,
 * and removes the whole tree in its destructor, ignoring errors. WriteTestFile creates the parent
 * directories and then writes the file, throwing on any failure so the test stops.
 */
#include "base/testing.h"

#include <cstdlib>
#include <stdexcept>

#include "base/fs.h"
#include "base/path.h"

namespace fq {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/fq-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so tmpl then holds the created path.
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  (void)RealFS().RemoveAll(path_);
}

void WriteTestFile(const std::string& p, const std::string& content) {
  if (!RealFS().MkdirAll(path::Dir(p), 0755).ok() || !WriteFile(RealFS(), p, content, 0644).ok()) {
    throw std::runtime_error("cannot write " + p);
  }
}

}  // namespace fq

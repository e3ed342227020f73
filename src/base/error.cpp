/*
 * Builds Error values from errno whose message ends in the strerror text with its first letter
 * lowered, tagging ENOENT as kNotExist.
 */
#include "base/error.h"

#include <cctype>
#include <cstring>

namespace fq {

std::string ErrnoReason(int err) {
  std::string reason = std::strerror(err);
  // Only the first character is lowered; the cast through unsigned char keeps tolower defined for
  // bytes above 127.
  if (!reason.empty())
    reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return reason;
}

namespace {

ErrorKind KindOf(int err) {
  return err == ENOENT ? ErrorKind::kNotExist : ErrorKind::kGeneric;
}

}  // namespace

Error SysError(const std::string& op, const std::string& path, int err) {
  return Error(op + " " + path + ": " + ErrnoReason(err), KindOf(err), err);
}

Error ErrnoError(const std::string& what, int err) {
  return Error(what + ": " + ErrnoReason(err), KindOf(err), err);
}

}  // namespace fq

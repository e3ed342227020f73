/*
 * Lexical path arithmetic over '/'-separated strings, with no disk access except the working
 * directory asked for by Abs. Clean is the core: it splits on runs of separators, drops empty and
 * "." elements, resolves ".." against the element before it and rebuilds the text. Join, Abs,
 * AbsFrom and Dir all finish through Clean, so their results share its canonical form. Rel walks
 * two cleaned paths element by element to the first difference and turns each leftover base
 * element into "..". CleanInsideName joins Clean and EscapesBase to refuse names that would leave
 * their base.
 */
#include "base/path.h"

#include <vector>

#include "base/os.h"

namespace fq::path {

std::string Clean(std::string_view p) {
  if (p.empty()) return ".";
  // A leading separator marks the path rooted; it is written back once however many there were, so
  // "//x" becomes "/x".
  const bool rooted = p[0] == kSeparator;
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == kSeparator) ++i;
    // The element runs from here to the next separator or the end; the loop above skipped any run
    // of separators first.
    size_t start = i;
    while (i < p.size() && p[i] != kSeparator) ++i;
    std::string_view elem = p.substr(start, i - start);
    // An empty element only appears after trailing separators ("a/" yields "a" then ""), and "."
    // adds nothing, so both are dropped.
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // ".." cancels the previous real element. With nothing to cancel it is dropped at the root
      // ("/../a" gives "/a") but kept in a relative path ("a/../.." gives "..").
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out;
  if (rooted) out.push_back(kSeparator);
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out.push_back(kSeparator);
    out.append(parts[k]);
  }
  // Only a relative path whose elements all cancelled arrives here empty: "a/.." gives ".". A
  // rooted path is never empty because it holds at least "/".
  if (out.empty()) return ".";
  return out;
}

namespace {
// Empty elements are skipped so no doubled or leading separator appears. Cleaning the joined text
// resolves ".." across the boundary, e.g. Join("/r", "../x") gives "/r/../x" and then "/x".
std::string JoinAll(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined.push_back(kSeparator);
    joined.append(e);
    any = true;
  }
  // Returning before Clean keeps an all-empty join as "", since Clean("") would give ".".
  if (!any) return "";
  return Clean(joined);
}
}  // namespace

std::string Join(std::string_view a, std::string_view b) {
  return JoinAll({a, b});
}
std::string Join(std::string_view a, std::string_view b, std::string_view c) {
  return JoinAll({a, b, c});
}
std::string Join(std::string_view a, std::string_view b, std::string_view c, std::string_view d) {
  return JoinAll({a, b, c, d});
}

bool IsAbs(std::string_view p) {
  return !p.empty() && p[0] == kSeparator;
}

// The working directory is fetched only for relative paths, and its error is passed on unchanged.
Result<std::string> Abs(std::string_view p) {
  if (IsAbs(p)) return Clean(p);
  FQ_ASSIGN_OR_RETURN(std::string wd, os::WorkingDirectory());
  return Join(wd, p);
}

// Same result as Abs but against the given base, with no system call.
std::string AbsFrom(std::string_view base, std::string_view p) {
  if (IsAbs(p)) return Clean(p);
  return Join(base, p);
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  // Equal after cleaning means there is nothing to walk; this check also guarantees that the
  // element loop below meets a difference before both paths run out.
  if (targ == base) return std::string(".");
  // A base of "." counts as empty, so the first target element differs at once and the whole
  // target is returned: Rel(".", "a/b") gives "a/b".
  if (base == ".") base.clear();
  const bool base_slashed = !base.empty() && base[0] == kSeparator;
  const bool targ_slashed = !targ.empty() && targ[0] == kSeparator;
  // A rooted and a relative path share no lexical starting point, so no relative path can join one
  // onto the other.
  if (base_slashed != targ_slashed) {
    return Error("Rel: can't make " + std::string(targpath) + " relative to " +
                 std::string(basepath));
  }
  // Position base[b0:bi] and targ[t0:ti] at the first differing elements.
  const size_t bl = base.size();
  const size_t tl = targ.size();
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  // Each pass moves bi and ti to the end of the current element, compares the two elements, and on
  // a match steps both past the separator. For "/a/b" against "/a/x", the empty elements before
  // the leading "/" match, then "a" matches, then "b" and "x" differ, leaving b0 on "b" and t0 on
  // "x".
  while (true) {
    while (bi < bl && base[bi] != kSeparator) ++bi;
    while (ti < tl && targ[ti] != kSeparator) ++ti;
    if (targ.compare(t0, ti - t0, base, b0, bi - b0) != 0) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // If the first differing base element is "..", no number of ".." steps can climb back out of it,
  // so Rel("..", "a") fails.
  if (base.compare(b0, bi - b0, "..") == 0) {
    return Error("Rel: can't make " + std::string(targpath) + " relative to " +
                 std::string(basepath));
  }
  // Each leftover base element needs one "..", and the count is the separators left plus one. Base
  // "/a" against target "/" leaves "a" with no separator, so the result is "..".
  if (b0 != bl) {
    // Base elements left over: go up for each of them.
    size_t seps = 0;
    for (size_t k = b0; k < bl; ++k) {
      if (base[k] == kSeparator) ++seps;
    }
    std::string out = "..";
    for (size_t k = 0; k < seps; ++k) out += "/..";
    if (t0 != tl) {
      out.push_back(kSeparator);
      out.append(targ, t0, std::string::npos);
    }
    return out;
  }
  // The base was fully consumed, so the rest of the target is the answer: "/state" and
  // "/state/trash" give "trash".
  return targ.substr(t0);
}

// Trailing separators are stripped down to one character, so "///" reduces to "/" and is returned
// as the root.
std::string Base(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == kSeparator) p.remove_suffix(1);
  if (p == "/") return "/";
  size_t slash = p.rfind(kSeparator);
  if (slash != std::string_view::npos) p.remove_prefix(slash + 1);
  return std::string(p);
}

// The separator is kept in the cut so that "/a" cleans to "/" and not "". For "/a/b" the cut is
// "/a/", which cleans to "/a". A path without a separator gives ".".
std::string Dir(std::string_view p) {
  size_t slash = p.rfind(kSeparator);
  if (slash == std::string_view::npos) return ".";
  return Clean(p.substr(0, slash + 1));
}

// The test is purely on the prefix of the text, so a name such as "..x" is not counted as leaving
// the base.
bool EscapesBase(std::string_view rel) {
  return rel == ".." || (rel.size() >= 3 && rel.substr(0, 2) == ".." && rel[2] == kSeparator);
}

// Backslashes become "/" before any check, so "..\x" is caught as "../x". `slashed` is filled even
// when the name is refused. A ":" anywhere refuses the name. A name that only escapes after
// cleaning, such as "a/../../b" (which cleans to "../b"), is caught by EscapesBase.
std::optional<std::string> CleanInsideName(std::string_view name, std::string* slashed) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  *slashed = s;
  if (s.empty() || s[0] == '/' || s.find(':') != std::string::npos) return std::nullopt;
  std::string cleaned = Clean(FromSlash(s));
  if (cleaned == "." || cleaned == ".." || IsAbs(cleaned) || EscapesBase(cleaned)) {
    return std::nullopt;
  }
  return cleaned;
}

// With '/' as the separator, both conversions return the text unchanged.
std::string ToSlash(std::string_view p) {
  return std::string(p);
}
std::string FromSlash(std::string_view p) {
  return std::string(p);
}

}  // namespace fq::path

// The lab's name rules: modules, archive paths, control files and source URLs.
#include <gtest/gtest.h>

#include "lab/digests.h"
#include "lab/modules.h"
#include "lab/paths.h"
#include "lab/source_url.h"

namespace fq::lab {
namespace {

// The accepted table shows the input spellings NormalizeModule maps to a canonical module ID.
// Surrounding whitespace is trimmed and case is ignored. A number from 1 to 18 may carry leading
// zeros or a plus sign. A "module" or "module-" prefix before the number is accepted, even twice,
// as in "module-module3". A canonical name such as "diagnostic" maps to itself.
TEST(NormalizeModuleTest, AcceptedAndRefusedSpellings) {
  const std::vector<std::pair<std::string, std::string>> accepted = {
      {"diagnostic", "diagnostic"},
      {"  Diagnostic\t", "diagnostic"},
      {"1", "diagnostic"},
      {"01", "diagnostic"},
      {"+1", "diagnostic"},
      {"module1", "diagnostic"},
      {"module-1", "diagnostic"},
      {"MODULE-07", "single-agent-loop"},
      {"module-module3", "engineering-foundations"},
      {"3 ", "engineering-foundations"},
      {"18", "interview-system-design"},
  };
  for (const auto& [in, want] : accepted) {
    auto got = NormalizeModule(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error().message();
    EXPECT_EQ(*got, want) << in;
  }
  // Refused inputs include numbers outside 1..18, negatives, a space inside the text, a bare
  // prefix, a prefix before a name, near-miss names, empty input and a number too large for an
  // integer. The quoted text in the message is lower-cased, so "Module 3" is reported as "module
  // 3".
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"0", "\"0\""},
      {"19", "\"19\""},
      {"-1", "\"-1\""},
      {"module 1", "\"module 1\""},
      {"Module 3", "\"module 3\""},
      {"module-", "\"module-\""},
      {"module-diagnostic", "\"module-diagnostic\""},
      {"diagnostics", "\"diagnostics\""},
      {"", "\"\""},
      {"99999999999999999999", "\"99999999999999999999\""},
  };
  for (const auto& [in, quoted] : refused) {
    auto got = NormalizeModule(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().message(), "unknown FernQuill lab module " + quoted);
  }
  // ModuleNumber takes only the exact canonical ID and gives its position. Any other spelling
  // gives 0, even one differing only in case, as "Diagnostic" shows.
  EXPECT_EQ(ModuleNumber("diagnostic"), 1);
  EXPECT_EQ(ModuleNumber("interview-system-design"), 18);
  EXPECT_EQ(ModuleNumber("Diagnostic"), 0);
}

// A name is reserved when its part before the first dot is a device name, compared without regard
// to case and ignoring trailing spaces ("aux .md"). COM and LPT count only with a single digit
// from 1 to 9. Longer names that merely begin with a device name, and names starting with a dot,
// are not reserved.
TEST(PathRulesTest, ReservedWindowsNames) {
  for (const char* name : {"con", "Con.txt", "nul.tar.gz", "COM1", "lpt9.log", "aux .md", "PRN"}) {
    EXPECT_TRUE(IsReservedWindowsName(name)) << name;
  }
  for (const char* name : {"COM0", "COM10", "console", "CONIN$", "auxiliary.txt", "", ".con"}) {
    EXPECT_FALSE(IsReservedWindowsName(name)) << name;
  }
}

// SafeRelative turns backslashes into slashes and drops "." and empty segments and a trailing
// slash. A ".." removes the segment before it, so "a/../b" becomes "b".
TEST(PathRulesTest, SafeRelative) {
  EXPECT_EQ(*SafeRelative("a/./b//c"), "a/b/c");
  EXPECT_EQ(*SafeRelative("a\\b"), "a/b");
  EXPECT_EQ(*SafeRelative("dir/"), "dir");
  EXPECT_EQ(*SafeRelative("a/../b"), "b");
  EXPECT_EQ(*SafeRelative("docs/auxiliary.txt"), "docs/auxiliary.txt");
  // Messages quote the path after backslash conversion, so "a\\..\\..\\x" is reported as
  // "a/../../x". A path that cleans to nothing ("." or "a/..") fails, as do drive letters and UNC
  // paths. Reserved names are checked in every segment and use a separate, unquoted message.
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"", "unsafe archive path \"\""},
      {"/x", "unsafe archive path \"/x\""},
      {"../x", "unsafe archive path \"../x\""},
      {"a/../../b", "unsafe archive path \"a/../../b\""},
      {"a\\..\\..\\x", "unsafe archive path \"a/../../x\""},
      {"C:x", "unsafe archive path \"C:x\""},
      {"C:/x", "unsafe archive path \"C:/x\""},
      {".", "unsafe archive path \".\""},
      {"a/..", "unsafe archive path \"a/..\""},
      {"\\\\server\\share", "unsafe archive path \"//server/share\""},
      {"con.txt", "reserved Windows path blocked: con.txt"},
      {"docs/aux.txt", "reserved Windows path blocked: docs/aux.txt"},
      {"LPT1\\x", "reserved Windows path blocked: LPT1/x"},
  };
  for (const auto& [in, msg] : failing) {
    auto got = SafeRelative(in);
    ASSERT_FALSE(got.ok()) << in;
    EXPECT_EQ(got.error().message(), msg);
  }
}

// ResolveRelative joins the root with the cleaned relative path, so a trailing slash on the root
// doesn't double. Its errors are SafeRelative's messages for the relative part.
TEST(PathRulesTest, ResolveRelativeStaysInsideRoot) {
  EXPECT_EQ(*ResolveRelative("/labs/one", ".fernquill/results/junit.xml"),
            "/labs/one/.fernquill/results/junit.xml");
  EXPECT_EQ(*ResolveRelative("/labs/one/", "a\\b"), "/labs/one/a/b");
  EXPECT_EQ(ResolveRelative("/labs/one", "../two/x").error().message(),
            "unsafe archive path \"../two/x\"");
  EXPECT_EQ(ResolveRelative("/labs/one", "/etc/passwd").error().message(),
            "unsafe archive path \"/etc/passwd\"");
}

// The control files are pyproject.toml, pytest.ini, setup.cfg and tox.ini at the lab root, and any
// .py file under a top-level tests folder. conftest.py, sitecustomize.py, usercustomize.py and
// pytest.py count at any depth. Names match without regard to case, and backslash paths are
// accepted. Config files in subfolders, non-.py files under tests, .pyc files and folders that
// only begin with "tests" don't count.
TEST(ControlFileRuleTest, WhichFilesControlTheRun) {
  for (const char* p :
       {"pyproject.toml", "pytest.ini", "setup.cfg", "tox.ini", "PyProject.TOML", "tests/Test_A.PY",
        "tests/deep/er/x.py", "Tests/x.py", "docs/conftest.py", "conftest.py",
        "a/b/sitecustomize.py", "usercustomize.py", "lib/pytest.py", "tests\\win.py"}) {
    EXPECT_TRUE(IsControlFile(p)) << p;
  }
  for (const char* p :
       {"tests/data/cases.json", "sub/pytest.ini", "sub/pyproject.toml", "solution/app.py",
        "starter/test_x.py", "testsx/a.py", "README.en.md", ".fernquill-lab.json",
        "evidence/verification.json", "tests/conftest.pyc"}) {
    EXPECT_FALSE(IsControlFile(p)) << p;
  }
}

// URLs are accepted with any scheme case, a port, an IP literal, a query, a fragment, a trailing
// slash or userinfo. A percent-escape in the path is decoded before matching, so "%64iagnostic"
// matches "diagnostic".
TEST(SourceURLTest, LabURLsOfAModule) {
  for (const char* url :
       {"https://fernquill.dev/fernquill/labs/diagnostic.zip", "https://h/labs/diagnostic.zip/",
        "HTTP://h:8080/labs/diagnostic.zip", "http://127.0.0.1:5/x/labs/diagnostic.zip?v=1#frag",
        "http://h/labs/%64iagnostic.zip", "https://u:p@h/labs/diagnostic.zip",
        "http://[::1]:80/labs/diagnostic.zip"}) {
    EXPECT_TRUE(ValidateSourceURL(url, "diagnostic").ok()) << url;
  }
  // Every structural problem gets this one generic message: no scheme, a wrong scheme, an empty
  // host, a non-numeric port, a bad escape or a control character.
  for (const char* url : {"", "/labs/diagnostic.zip", "ftp://h/labs/diagnostic.zip",
                          "https:///labs/diagnostic.zip", "https:h/labs/diagnostic.zip",
                          "https://h:port/labs/diagnostic.zip", "https://h/labs/%zz/diagnostic.zip",
                          "https://h/labs/diag\nnostic.zip", "://h/labs/diagnostic.zip"}) {
    auto st = ValidateSourceURL(url, "diagnostic");
    ASSERT_FALSE(st.ok()) << url;
    EXPECT_EQ(st.error().message(), "invalid official lab source URL") << url;
  }
  // A well-formed URL still fails unless its decoded path ends with "/labs/<module>.zip" exactly.
  // The match is case-sensitive and needs a whole "labs" segment.
  for (const char* url : {"https://h/labs/diagnostic.ZIP", "https://h/labs/planner-executor.zip",
                          "https://h/xlabs/diagnostic.zip", "https://h/diagnostic.zip"}) {
    auto st = ValidateSourceURL(url, "diagnostic");
    ASSERT_FALSE(st.ok()) << url;
    EXPECT_EQ(st.error().message(), "official lab source URL does not match module diagnostic");
  }
}

// Everything up to and including the authority's last '@' is removed. An '@' in the query is left
// alone, and URLs without userinfo come back unchanged.
TEST(SourceURLTest, StripUserInfo) {
  EXPECT_EQ(StripUserInfo("https://user:secret@h:8443/labs/x.zip?a=b"),
            "https://h:8443/labs/x.zip?a=b");
  EXPECT_EQ(StripUserInfo("http://a@b@h/labs/x.zip"), "http://h/labs/x.zip");
  EXPECT_EQ(StripUserInfo("https://h/labs/x.zip?u=me@there"), "https://h/labs/x.zip?u=me@there");
  EXPECT_EQ(StripUserInfo("https://h/labs/x.zip"), "https://h/labs/x.zip");
}

}  // namespace
}  // namespace fq::lab

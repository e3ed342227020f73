// JUnit XML reports, read as a token stream with expat.
#include "lab/junit.h"

#include <expat.h>

#include <memory>

#include "base/text.h"

namespace fq::lab {

namespace {

/// The local part of a possibly prefixed XML name.
std::string_view LocalName(const XML_Char* name) {
  std::string_view n(name);
  size_t colon = n.rfind(':');
  // For "j:testcase" the local name is "testcase"; a name without a colon is returned unchanged.
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

/// Collects test cases while expat walks the report.
struct Reader {
  std::vector<TestResult> results;
  bool in_case = false;
  // The result being built for the open test case; it is pushed when the matching testcase end tag
  // arrives.
  TestResult current;
  int detail_depth = 0;  ///< depth inside a failure/error/skipped element; 0 outside one
  std::string detail;

  void Start(const XML_Char* name, const XML_Char** attrs) {
    std::string_view local = LocalName(name);
    if (!in_case) {
      if (local != "testcase") return;
      // A test case without a name attribute is called "test", so classname "c" alone gives
      // "c::test".
      std::string test_name = "test";
      std::string class_name;
      for (int i = 0; attrs[i] != nullptr; i += 2) {
        std::string_view attr = LocalName(attrs[i]);
        if (attr == "name") test_name = attrs[i + 1];
        if (attr == "classname") class_name = attrs[i + 1];
      }
      const std::string id = class_name.empty() ? test_name : class_name + "::" + test_name;
      // Every case starts as passed and becomes failed only if a failure, error or skipped child
      // appears.
      current = TestResult{id, id, "passed", ""};
      in_case = true;
      return;
    }
    // Elements nested inside a detail element only deepen the count; their own text is not
    // collected.
    if (detail_depth > 0) {
      ++detail_depth;
      return;
    }
    // If a case has several detail elements, each one clears the text, so the last one's text is
    // kept.
    if (local == "failure" || local == "error" || local == "skipped") {
      current.Status = "failed";
      detail_depth = 1;
      detail.clear();
    }
  }

  void End(const XML_Char* name) {
    if (!in_case) return;
    if (detail_depth > 0) {
      // The detail is stored only when the outermost detail element closes, with its text trimmed
      // and then cut.
      if (--detail_depth == 0) {
        std::string text(TrimSpace(detail));
        // Only text longer than the limit is cut: 5000 bytes become 2000 plus "...", while exactly
        // 2000 stay whole.
        if (text.size() > kMaxDetailBytes) text = text.substr(0, kMaxDetailBytes) + "...";
        current.Detail = std::move(text);
      }
      return;
    }
    // Any other element closing inside a case is ignored, such as system-out.
    if (LocalName(name) == "testcase") {
      results.push_back(std::move(current));
      in_case = false;
    }
  }

  void Text(const XML_Char* s, int len) {
    // Only the failure element's own text: nested elements are one level deeper.
    if (detail_depth == 1) detail.append(s, static_cast<size_t>(len));
  }
};

// Trampolines from expat's C callbacks to the Reader passed as user data.
void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  static_cast<Reader*>(data)->Start(name, attrs);
}
void XMLCALL OnEnd(void* data, const XML_Char* name) {
  static_cast<Reader*>(data)->End(name);
}
void XMLCALL OnText(void* data, const XML_Char* s, int len) {
  static_cast<Reader*>(data)->Text(s, len);
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

Result<std::vector<TestResult>> ParseJUnit(FileSystem& fs, const std::string& path) {
  FQ_ASSIGN_OR_RETURN(auto file, fs.OpenRead(path));
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return Error("parse pytest JUnit output: out of memory");
  Reader reader;
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);

  // An empty report (nothing but white space) holds no test cases.
  bool any_content = false;
  // Each chunk is at most 64 KiB, so the cast of its length to int for XML_Parse cannot overflow.
  char buf[65536];
  while (true) {
    FQ_ASSIGN_OR_RETURN(size_t n, file->Read(buf, sizeof buf));
    const bool last = n == 0;
    if (!any_content) {
      // Leading blank chunks are skipped without being parsed. If the file ends before any other
      // content, the empty result list is returned and the parser never runs.
      if (IsBlank(std::string_view(buf, n)) && !last) continue;
      if (last) return reader.results;
      any_content = true;
    }
    if (XML_Parse(parser.get(), buf, static_cast<int>(n), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      Error e("XML syntax error on line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) +
              ": " + ToLower(XML_ErrorString(XML_GetErrorCode(parser.get()))));
      // An error raised while a test case is open is returned unwrapped; any other is prefixed
      // with "parse pytest JUnit output".
      if (reader.in_case) return e;
      return Error::Wrap("parse pytest JUnit output", std::move(e));
    }
    if (last) break;
  }
  return reader.results;
}

}  // namespace fq::lab

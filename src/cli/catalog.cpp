// The browsing commands: news, search and info. They read the catalog through the client
// and print; nothing is printed before the fetch has succeeded.
#include <sstream>

#include "base/flags.h"
#include "base/text.h"
#include "cli/commands.h"

namespace fq::cli {

namespace {

// "50+" when absent, "#N" otherwise; a negative rank shows the bare "#".
std::string RankText(const std::optional<int64_t>& rank) {
  // No rank gives "50+", 3 gives "#3" and -1 gives "#".
  if (!rank) return "50+";
  if (*rank < 0) return "#";
  std::string text = "#";  // built in two steps: GCC 12 -O3 warns falsely on "#" + string
  text += std::to_string(*rank);
  return text;
}

// Names longer than 30 code points are cut to 29 and an ellipsis.
std::string ShortName(const std::string& name) {
  constexpr size_t kMax = 30;
  // Length is counted in code points, not bytes, so names with multi-byte characters are not cut
  // early.
  if (CodePointCount(name) <= kMax) return name;
  std::string out;
  std::string_view rest = name;
  // Copies 29 whole code points by their encoded lengths, so no character is split; with the
  // ellipsis the result is exactly 30 code points.
  for (size_t i = 0; i < kMax - 1; i++) {
    Rune r = DecodeRune(rest);
    out.append(rest.substr(0, r.len));
    rest.remove_prefix(r.len);
  }
  return out + "…";
}

}  // namespace

Status News(App& app, const Deadline& deadline, Args args) {
  FlagSet flags("news", app.errOut);
  int64_t limit = 10;
  flags.Int("limit", &limit, 10, "number of entries");
  FQ_TRY(flags.Parse(args));

  model::RankingResponse ranking;
  // The callback decodes into ranking; a fetch or decode error returns before anything is printed.
  FQ_TRY(app.client.GetJSON(deadline, "/rankings", [&](const Json& v) {
    return model::DecodeRankingResponse(v, &ranking);
  }));
  std::ostringstream text;
  text << "FernQuill " << ranking.Date << " · " << ranking.DataMode << " · " << ranking.GeneratedAt
       << "\n";
  // The limit caps the rows printed; zero or a negative limit prints only the header line.
  for (size_t i = 0; i < ranking.Skills.size() && static_cast<int64_t>(i) < limit; i++) {
    const model::Skill& s = ranking.Skills[i];
    // The rank is padded to 4, the name to 30, the score right-aligned in 6 with two decimals and
    // the risk padded to 8.
    text << PadRight(RankText(s.CurrentRank), 4) << " " << PadRight(ShortName(s.Name), 30) << " "
         << PadLeft(FormatFixed2(s.Score), 6) << "  " << PadRight(s.RiskLevel, 8) << "  "
         << s.WhyHot.Display() << "\n";
  }
  app.out << text.str();
  return Ok();
}

Status Search(App& app, const Deadline& deadline, Args args) {
  if (args.empty()) return Error("search query is required");
  // All arguments are joined with single spaces, so unquoted words form one query; at most 50
  // results are requested.
  std::string query = Join(std::vector<std::string>(args.begin(), args.end()), " ");
  FQ_ASSIGN_OR_RETURN(std::vector<model::Skill> items, app.client.Search(deadline, query, 50));
  // An empty result prints a notice and still succeeds.
  if (items.empty()) {
    app.out << "No matching artifacts.\n";
    return Ok();
  }
  std::ostringstream text;
  for (const model::Skill& s : items) {
    text << PadRight(s.ID, 18) << " " << PadRight(ShortName(s.Name), 30) << " "
         << PadRight(s.Type, 15) << " " << PadRight(s.RiskLevel, 8) << " " << s.Summary.Display()
         << "\n";
  }
  app.out << text.str();
  return Ok();
}

Status Info(App& app, const Deadline& deadline, Args args) {
  if (args.size() != 1) return Error("usage: fernquill info <id>");
  // A failed lookup returns its error with no partial output.
  FQ_ASSIGN_OR_RETURN(model::Skill s, app.client.Skill(deadline, args[0]));
  std::ostringstream text;
  text << s.Name << " (" << s.Type << ")\n"
       << "ID: " << s.ID << "\n"
       << "Rank: " << RankText(s.CurrentRank) << " · best " << RankText(s.BestRank) << " · score "
       << FormatFixed2(s.Score) << "\n"
       << "Author: " << s.Author << "\n"
       << "Source: " << s.SourceURL << "\n"
       << "Commit: " << s.SourceCommit << "\n"
       << "License: " << s.License << "\n"
       << "Risk: " << s.RiskLevel << "\n"
       << "Installable: " << (s.Installable ? "true" : "false") << "\n"
       << "Platforms: " << Join(s.Platforms, ", ") << "\n"
       << "\n"
       << s.Summary.Display() << "\n"
       << "\n"
       << "Why hot: " << s.WhyHot.Display() << "\n";
  // Each risk finding follows on its own line as "- [severity] rule: message".
  for (const model::RiskFinding& f : s.Findings) {
    text << "- [" << f.Severity << "] " << f.Rule << ": " << f.Message.Display() << "\n";
  }
  // The whole text is written in one piece only after it is complete.
  app.out << text.str();
  return Ok();
}

}  // namespace fq::cli

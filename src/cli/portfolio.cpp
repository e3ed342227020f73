/*
 * Handles the portfolio command: no argument or a help word prints the help text, and only export
 * is accepted, with an optional --dir and no leftover arguments. It reads every lab record from
 * the store and passes them, the destination and the current time to the exporter. Skipped entries
 * are written to the error stream before the export status is checked, so they appear even when
 * the export then fails.
 */
#include "lab/portfolio.h"
#include "base/flags.h"
#include "base/path.h"
#include "base/text.h"
#include "cli/commands.h"

namespace fq::cli {

namespace {

constexpr const char* kPortfolioHelp =
    "FernQuill local evidence portfolio\n"
    "\n"
    "Usage:\n"
    "  fernquill portfolio export [--dir PATH]\n"
    "\n"
    "The export contains only currently valid evidence from first-party FernQuill\n"
    "labs. It never runs or packages third-party Skill scripts.\n";

}  // namespace

Status Portfolio(App& app, const Deadline&, Args args) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    app.out << kPortfolioHelp;
    return Ok();
  }
  if (args[0] != "export") {
    return Error("unknown portfolio command " + Quote(args[0]) + "; run fernquill portfolio help");
  }
  FlagSet flags("portfolio export", app.errOut);
  std::string dir;
  flags.String("dir", &dir, "", "portfolio output directory");
  FQ_TRY(flags.Parse(args.subspan(1)));
  if (!flags.Args().empty()) return Error("unexpected arguments: " + Join(flags.Args(), " "));
  // A relative --dir is resolved against the working directory; with no --dir, output goes to
  // fernquill-portfolio under that directory.
  const std::string dest = dir.empty() ? path::Join(app.workDir, "fernquill-portfolio")
                                       : path::AbsFrom(app.workDir, dir);

  FQ_ASSIGN_OR_RETURN(std::vector<model::LabRecord> labs, app.store.Labs());
  lab::ExportResult result = lab::ExportPortfolio(app.fs, labs, dest, app.clock.Now());
  for (const std::string& skip : result.skipped) app.errOut << "Skipped " << skip << "\n";
  FQ_TRY(result.status);
  app.out << "Exported " << result.count << " verified lab entries to " << result.dest << "\n";
  app.out << "This is local self-check evidence, not a server-issued credential.\n";
  return Ok();
}

}  // namespace fq::cli

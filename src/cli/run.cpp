/*
 * Parses the global --api and --state-dir flags, opens the local store, builds the App context and
 * dispatches the first remaining word to its command handler. Flag defaults come from
 * FERNQUILL_API_BASE and FERNQUILL_STATE_DIR. With no command word the help text is printed and
 * the store is never opened. After the handler returns, the deadline is cancelled, output is
 * flushed and the store is closed, with the close status discarded so that the handler's status is
 * the one returned.
 */
#include <chrono>

#include "base/flags.h"
#include "base/os.h"
#include "base/text.h"
#include "cli/app.h"
#include "cli/commands.h"

namespace fq::cli {

const char* const kHelpText =
    "FernQuill CLI — local-first Skill discovery and management\n"
    "\n"
    "Usage:\n"
    "  fernquill [--api URL] [--state-dir PATH] <command>\n"
    "\n"
    "Commands:\n"
    "  news                         Show today's momentum ranking\n"
    "  search <query>               Search the FernQuill catalog\n"
    "  info <id>                    Show provenance, risk, and compatibility\n"
    "  scan                         Discover local Skills across configured roots\n"
    "  list                         List local inventory and modification state\n"
    "  install <id1> [id2 ...] --target NAME\n"
    "                               Install to codex|claude|workbuddy|custom|all\n"
    "                               Review-level packages need --accept-review-risk\n"
    "  update [id|--all]            Safely update managed installations\n"
    "  remove <id> --target NAME    Move installations to the local trash\n"
    "  restore <operation-id>       Restore a removal operation\n"
    "  doctor                       Check API, database, roots, and permissions\n"
    "  roots list                   List detected and custom roots\n"
    "  roots add --platform P --path PATH\n"
    "  roots remove --path PATH\n"
    "  trash list|purge             Inspect trash; purge needs --all and confirmation\n"
    "  lab init <module>            Download and initialize an official lab\n"
    "  lab run <module>             Run the official lab pytest suite\n"
    "  lab verify <module>          Verify local evidence without executing code\n"
    "  portfolio export             Export all currently valid local lab evidence\n"
    "  version                      Print version\n"
    "\n"
    "Safety: FernQuill never executes third-party Skill scripts. Only hash-protected\n"
    "first-party lab tests can run through the explicit lab run command.\n";

// An unset variable, or one holding only whitespace, yields the fallback; otherwise the trimmed
// value is returned. For example, "  v  " gives "v", and "   " gives the fallback.
std::string EnvOr(const std::string& name, const std::string& fallback) {
  auto v = os::Getenv(name);
  if (!v) return fallback;
  std::string trimmed(TrimSpace(*v));
  return trimmed.empty() ? fallback : trimmed;
}

Status Run(Args args, std::ostream& out, std::ostream& err) {
  FlagSet flags(kProgramName, err);
  std::string api_base;
  std::string state_dir;
  flags.String("api", &api_base, EnvOr("FERNQUILL_API_BASE", api::kDefaultBaseURL),
               "FernQuill API base URL");
  // Unlike --api, this default is taken untrimmed, and an empty value is passed to Store::Open as
  // it is.
  flags.String("state-dir", &state_dir, os::Getenv("FERNQUILL_STATE_DIR").value_or(""),
               "local FernQuill state directory");
  FQ_TRY(flags.Parse(args));
  const std::vector<std::string>& rest = flags.Args();
  if (rest.empty()) {
    out << kHelpText;
    return Ok();
  }

  auto opened = state::Store::Open(state_dir);
  if (!opened.ok()) return Error::Wrap("open local inventory", std::move(opened).error());
  std::unique_ptr<state::Store> store = std::move(opened).value();

  FQ_ASSIGN_OR_RETURN(std::string home, os::HomeDir());
  FQ_ASSIGN_OR_RETURN(std::string work_dir, os::WorkingDirectory());
  api::Client client = api::Client::New(api_base);
  App app{client, *store, out, err, home, work_dir};

  using std::chrono::seconds;
  // Only "lab run" gets 900 seconds, and every other command gets 120; a command that does not use
  // the deadline receives Deadline::None instead.
  const bool lab_run = rest.size() >= 2 && rest[0] == "lab" && rest[1] == "run";
  Deadline deadline = Deadline::After(lab_run ? seconds(900) : seconds(120));

  // rest is non-empty here, so subspan(1) holds just the command's own arguments.
  Args command_args = Args(rest).subspan(1);
  const Command* cmd = FindCommand(rest[0]);
  Status result =
      cmd == nullptr
          ? Status(Error("unknown command " + Quote(rest[0]) + "; run fernquill help"))
          : cmd->handler(app, cmd->uses_deadline ? deadline : Deadline::None(), command_args);
  deadline.Cancel();
  out.flush();
  (void)store->Close();
  return result;
}

}  // namespace fq::cli

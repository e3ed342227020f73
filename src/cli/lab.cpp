/*
 * Implements the lab command, where a subcommand word selects init, run or verify. ParseLabCommand
 * turns the arguments into a module, a directory and options that differ per subcommand. Each
 * subcommand resolves the lab folder with LabPath, does its work through the lab library, then
 * writes to the store. Init downloads and unpacks an archive and registers it, run executes the
 * tests and marks the lab verified, and verify checks the saved evidence from files alone.
 * Timestamps are parsed before any store write, so a bad timestamp leaves the store unchanged.
 */
#include "cli/lab.h"

#include "base/flags.h"
#include "base/path.h"
#include "base/text.h"
#include "cli/commands.h"
#include "lab/archive.h"
#include "lab/metadata.h"
#include "lab/modules.h"
#include "lab/paths.h"
#include "lab/run.h"
#include "lab/verify.h"

namespace fq::cli {

namespace {

constexpr const char* kLabHelp =
    "FernQuill official lab commands\n"
    "\n"
    "Usage:\n"
    "  fernquill lab init <module> [--skill <id>] [--dir PATH]\n"
    "  fernquill lab run <module> [--dir PATH] [--python PATH]\n"
    "  fernquill lab verify <module> [--dir PATH]\n"
    "\n"
    "Only first-party FernQuill lab archives are accepted. Lab tests run through a\n"
    "fixed pytest command; third-party Skill scripts are never executed.\n";

/// `labInit`: download, initialize into a new directory, register.
Status LabInit(App& app, const Deadline& deadline, const LabCommandOptions& opts) {
  // Init passes false, so without --dir it always uses <workDir>/fernquill-labs/<module> and never
  // the work directory itself.
  const std::string lab_path = LabPath(app, opts.module, opts.dir, false);
  FQ_ASSIGN_OR_RETURN(api::LabArchive archive, app.client.DownloadLab(deadline, opts.module));
  const Time now = app.clock.Now();
  // The record below takes its module, version and skill from the metadata Initialize returns, not
  // from the parsed options.
  FQ_ASSIGN_OR_RETURN(lab::Metadata m, lab::Initialize(app.fs, archive.bytes, opts.module,
                                                       archive.url, opts.skill, lab_path, now));
  auto initialized = Time::Parse(m.InitializedAt);
  if (!initialized.ok()) {
    return Error::Wrap("parse initialized timestamp", std::move(initialized).error());
  }
  model::LabRecord record;
  record.ModuleID = m.ModuleID;
  record.LabVersion = m.LabVersion;
  record.SkillID = m.SkillID;
  record.RootPath = lab_path;
  record.InitializedAt = *initialized;
  Status saved = app.store.UpsertLab(record);
  if (!saved.ok()) return Error::Wrap("record initialized lab", std::move(saved).error());
  app.out << "Initialized official FernQuill lab " << FormatPad2(m.ModuleNumber) << " at "
          << lab_path << "\n";
  app.out << "Tests are not run yet. Install the documented dependencies first; the client "
             "never runs package installers automatically.\n";
  return Ok();
}

/// `labRun`: run the official tests; a pass marks the lab verified in the store, registering
/// it afresh when its row is missing.
Status LabRun(App& app, const Deadline& deadline, const LabCommandOptions& opts) {
  // Run and verify may use the work directory itself when its lab metadata names the same module.
  const std::string lab_path = LabPath(app, opts.module, opts.dir, true);
  lab::RunOptions run_opts;
  run_opts.python = opts.python;
  run_opts.out = &app.out;
  run_opts.err = &app.errOut;
  lab::Verification evidence;
  // A failed run returns here, before any store write.
  FQ_TRY(lab::Run(deadline, app.fs, lab_path, opts.module, run_opts, &evidence));
  auto generated = Time::Parse(evidence.GeneratedAt);
  if (!generated.ok()) {
    return Error::Wrap("parse verification timestamp", std::move(generated).error());
  }
  Status marked = app.store.MarkLabVerified(opts.module, lab_path, *generated);
  if (!marked.ok()) {
    // One recovery: register the lab with this verification.
    auto m = lab::LoadMetadata(app.fs, lab_path);
    // Each recovery failure is reported together with the original marking error.
    if (!m.ok()) return ErrorsJoin(marked.error(), std::move(m).error());
    auto initialized = Time::Parse(m->InitializedAt);
    if (!initialized.ok()) return ErrorsJoin(marked.error(), std::move(initialized).error());
    model::LabRecord record;
    record.ModuleID = m->ModuleID;
    record.LabVersion = m->LabVersion;
    record.SkillID = m->SkillID;
    record.RootPath = lab_path;
    record.InitializedAt = *initialized;
    record.VerifiedAt = *generated;
    Status saved = app.store.UpsertLab(record);
    if (!saved.ok()) return ErrorsJoin(marked.error(), std::move(saved).error());
  }
  app.out << "Official lab tests passed: " << evidence.Tests.size() << " checks\n";
  app.out << "Wrote local evidence to " << path::Join(lab_path, lab::kEvidenceFile) << "\n";
  return Ok();
}

/// `labVerify`: prove the evidence from files alone and record the run's time as verified.
Status LabVerify(App& app, const LabCommandOptions& opts) {
  const std::string lab_path = LabPath(app, opts.module, opts.dir, true);
  // Only files in the lab folder are read; no tests are run.
  FQ_ASSIGN_OR_RETURN(lab::Verification v, lab::Verify(app.fs, lab_path, opts.module));
  auto generated = Time::Parse(v.GeneratedAt);
  if (!generated.ok()) {
    return Error::Wrap("parse verification timestamp", std::move(generated).error());
  }
  FQ_ASSIGN_OR_RETURN(lab::Metadata m, lab::LoadMetadata(app.fs, lab_path));
  FQ_ASSIGN_OR_RETURN(Time initialized, Time::Parse(m.InitializedAt));
  model::LabRecord record;
  record.ModuleID = m.ModuleID;
  record.LabVersion = m.LabVersion;
  record.SkillID = m.SkillID;
  record.RootPath = lab_path;
  record.InitializedAt = initialized;
  record.VerifiedAt = *generated;
  // Unlike run, verify always writes a full record rather than first trying to mark an existing
  // row.
  FQ_TRY(app.store.UpsertLab(record));
  app.out << "Local self-check passed for " << opts.module << " (" << v.Tests.size()
          << " tests).\n";
  return Ok();
}

}  // namespace

// The module must be the first argument, so a leading "-x" is reported as a missing module. An
// empty first argument passes that check and goes on to NormalizeModule. Flags are registered per
// subcommand, so --python on init fails in the flag parser. Leftover positional words are
// rejected.
Result<LabCommandOptions> ParseLabCommand(const std::string& command, Args args, bool with_skill,
                                          bool with_python, std::ostream& err) {
  if (args.empty() || (!args[0].empty() && args[0][0] == '-')) {
    return Error(command + " requires a module");
  }
  LabCommandOptions opts;
  FQ_ASSIGN_OR_RETURN(opts.module, lab::NormalizeModule(args[0]));
  FlagSet flags(command, err);
  flags.String("dir", &opts.dir, "", "lab directory");
  if (with_skill) flags.String("skill", &opts.skill, "", "related FernQuill Skill ID");
  if (with_python) flags.String("python", &opts.python, "", "Python executable");
  FQ_TRY(flags.Parse(args.subspan(1)));
  if (!flags.Args().empty()) return Error("unexpected arguments: " + Join(flags.Args(), " "));
  return opts;
}

std::string LabPath(App& app, const std::string& module, const std::string& dir,
                    bool allow_work_dir) {
  // A non-blank --dir is resolved against the work directory, and a blank one counts as absent.
  if (!IsBlank(dir)) return path::AbsFrom(app.workDir, dir);
  if (allow_work_dir) {
    auto m = lab::LoadMetadata(app.fs, app.workDir);
    // Example: with work directory /w whose metadata names module M, running module M resolves to
    // /w. Any other module resolves to /w/fernquill-labs/<module>.
    if (m.ok() && m->ModuleID == module) return path::Clean(app.workDir);
  }
  return path::Join(app.workDir, "fernquill-labs", module);
}

// Builds a message such as "A; recovery also failed: B" and keeps the second error as the cause.
Error ErrorsJoin(const Error& first, Error second) {
  return Error::WithCause(first.message() + "; recovery also failed: " + second.message(),
                          std::move(second));
}

Status Lab(App& app, const Deadline& deadline, Args args) {
  // No arguments, or any help word, prints the usage and succeeds.
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
    app.out << kLabHelp;
    return Ok();
  }
  const std::string& sub = args[0];
  Args rest = args.subspan(1);
  if (sub == "init") {
    FQ_ASSIGN_OR_RETURN(LabCommandOptions opts,
                        ParseLabCommand("lab init", rest, true, false, app.errOut));
    return LabInit(app, deadline, opts);
  }
  if (sub == "run") {
    FQ_ASSIGN_OR_RETURN(LabCommandOptions opts,
                        ParseLabCommand("lab run", rest, false, true, app.errOut));
    return LabRun(app, deadline, opts);
  }
  if (sub == "verify") {
    FQ_ASSIGN_OR_RETURN(LabCommandOptions opts,
                        ParseLabCommand("lab verify", rest, false, false, app.errOut));
    return LabVerify(app, opts);
  }
  // Any other word is an error that names the word and points to the help.
  return Error("unknown lab command " + Quote(sub) + "; run fernquill lab help");
}

}  // namespace fq::cli

"""The entry: global options, help, version, dispatch and the state store's creation."""

import os
import sqlite3
import stat

HELP = (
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
    "first-party lab tests can run through the explicit lab run command.\n"
)


def usage(api_default):
    return (
        "Usage of fernquill:\n"
        "  -api string\n"
        f'    \tFernQuill API base URL (default "{api_default}")\n'
        "  -state-dir string\n"
        "    \tlocal FernQuill state directory\n"
    )


def test_no_arguments_prints_help_and_creates_nothing(fq):
    r = fq.run()
    assert (r.code, r.out, r.err) == (0, HELP, "")
    assert len(HELP.splitlines()) == 30
    assert not fq.state.exists()


def test_help_and_version_open_the_store(fq):
    r = fq.run("help")
    assert (r.code, r.out) == (0, HELP)
    assert (fq.state / "inventory.db").exists()
    assert stat.S_IMODE(os.stat(fq.state).st_mode) == 0o700
    r = fq.run("version")
    assert (r.code, r.out, r.err) == (0, "fernquill 0.2.0\n", "")
    r = fq.run("--", "--version")
    assert (r.code, r.out) == (0, "fernquill 0.2.0\n")
    r = fq.run("--", "-h")
    assert (r.code, r.out) == (0, HELP)
    tables = {row[0] for row in sqlite3.connect(fq.state / "inventory.db").execute(
        "select name from sqlite_master where type='table'")}
    assert {"roots", "inventory", "operations", "labs", "settings"} <= tables


def test_option_errors(fq):
    api = fq.env["FERNQUILL_API_BASE"]
    r = fq.run("--version")
    msg = "flag provided but not defined: -version"
    assert (r.code, r.out) == (1, "")
    assert r.err == msg + "\n" + usage(api) + "error: " + msg + "\n"
    r = fq.run("--help")
    assert r.code == 1 and r.err == usage(api) + "error: flag: help requested\n"
    r = fq.run("--state-dir")
    assert r.err.endswith("error: flag needs an argument: -state-dir\n")
    r = fq.run("---api", "x", "version")
    assert r.err.endswith("error: bad flag syntax: ---api\n")
    assert not fq.state.exists()


def test_api_default_from_environment(fq):
    r = fq.run("--help", env={"FERNQUILL_API_BASE": "  http://h/api/v1  "})
    assert '(default "http://h/api/v1")' in r.err
    r = fq.run("--help", env={"FERNQUILL_API_BASE": "   "})
    assert '(default "https://' in r.err and '/fernquill/api/v1")' in r.err
    r = fq.run("--help", env={"FERNQUILL_STATE_DIR": "/s"})
    assert '\tlocal FernQuill state directory (default "/s")\n' in r.err


def test_unknown_command_and_case_sensitivity(fq):
    for word in ("Lab", "frobnicate", "say \"hi\""):
        r = fq.run(word)
        escaped = word.replace('"', '\\"')
        assert (r.code, r.err) == (1, f'error: unknown command "{escaped}"; run fernquill help\n')


def test_state_dir_option_and_environment(fq, tmp_path):
    r = fq.run("--state-dir", str(tmp_path / "s1"), "version")
    assert r.code == 0 and (tmp_path / "s1" / "inventory.db").exists()
    r = fq.run("version", env={"FERNQUILL_STATE_DIR": str(tmp_path / "s2")})
    assert r.code == 0 and (tmp_path / "s2" / "inventory.db").exists()
    r = fq.run("version", env={"XDG_CONFIG_HOME": str(tmp_path / "xdg")})
    assert (tmp_path / "xdg" / "FernQuill" / "inventory.db").exists()


def test_state_store_failures(fq, tmp_path):
    blocker = tmp_path / "blocker"
    blocker.write_text("not a directory")
    r = fq.run("--state-dir", str(blocker / "state"), "help")
    assert r.code == 1 and r.out == ""
    assert r.err.startswith("error: open local inventory: ")
    bad = tmp_path / "bad"
    bad.mkdir()
    (bad / "inventory.db").write_bytes(b"this is not sqlite" * 300)
    r = fq.run("--state-dir", str(bad), "version")
    assert r.code == 1
    assert r.err == "error: open local inventory: file is not a database\n"

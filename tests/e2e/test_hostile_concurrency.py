"""Two fernquill processes on one state directory: a busy database is an error line and exit
status 1, never a crash, and the database stays sound."""

import sqlite3
import subprocess

from catalog_server import catalog  # noqa: F401  (fixture)
from conftest import BIN
from local_helpers import inventory, make_skill, tree_hash

SKILL = "commit-message-coach"
CRASH_MARKS = ("Sanitizer", "runtime error", "terminate called", "Aborted", "Segmentation")


def codex_user(fq):
    return fq.home / ".codex" / "skills"


def start(fq, *args, env=None):
    full_env = dict(fq.env)
    full_env.update(env or {})
    return subprocess.Popen([str(BIN), *args], cwd=str(fq.work), env=full_env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def finish(proc):
    out, err = proc.communicate(timeout=120)
    return proc.returncode, out.decode(), err.decode()


def assert_no_crash(code, err, what):
    assert code in (0, 1), (what, code, err)  # a negative code is a signal
    assert not any(mark in err for mark in CRASH_MARKS), (what, err)


def integrity(fq):
    con = sqlite3.connect(fq.state / "inventory.db")
    try:
        return con.execute("PRAGMA integrity_check").fetchall()
    finally:
        con.close()


def test_a_write_lock_held_elsewhere_is_reported(fq, catalog):
    api = {"FERNQUILL_API_BASE": catalog.api}
    root = codex_user(fq)
    make_skill(root, "alpha")
    assert fq.run("scan").code == 0
    holder = sqlite3.connect(fq.state / "inventory.db", isolation_level=None)
    try:
        holder.execute("BEGIN IMMEDIATE")
        holder.execute("UPDATE inventory SET name='held'")
        r = fq.run("scan")
        assert (r.code, r.out, r.err) == (1, "", "error: database is locked\n")

        # The install rolls back: no new copy, no staging folder, no row.
        r = fq.run("install", SKILL, env=api)
        assert r.code == 1
        assert r.err == (f"Failed {SKILL}: database is locked\n"
                         "error: 1 skill installation(s) failed\n")
        assert sorted(p.name for p in root.iterdir()) == ["alpha"]

        r = fq.run("roots", "add", "--path", str(fq.work / "mine"))
        assert (r.code, r.err) == (1, "error: database is locked\n")
        # Readers are not blocked by a writer in write-ahead-log mode.
        r = fq.run("list")
        assert r.code == 0 and r.out.startswith("alpha ")
    finally:
        holder.execute("ROLLBACK")
        holder.close()
    assert integrity(fq) == [("ok",)]
    assert fq.run("install", SKILL, env=api).code == 0


def test_scan_and_install_at_once(fq, catalog):
    api = {"FERNQUILL_API_BASE": catalog.api}
    root = codex_user(fq)
    # Enough local Skills that the scan's writes spread over the install's run.
    for i in range(60):
        make_skill(root, f"local-{i:02d}", {f"notes/{j}.md": f"note {i} {j}\n" * 50
                                            for j in range(5)})
    outcomes = []
    for _ in range(12):
        scan = start(fq, "scan")
        install = start(fq, "install", SKILL, "--force", env=api)
        for what, proc in (("scan", scan), ("install", install)):
            code, out, err = finish(proc)
            assert_no_crash(code, err, what)
            if code == 1:
                # The only way these two fail is the other one holding the database.
                assert "database is locked" in err or "database is busy" in err, (what, err)
                assert err.endswith("\n") and err.count("error: ") == 1, (what, err)
            outcomes.append((what, code))
        assert integrity(fq) == [("ok",)]

    # Whatever the interleaving, every row describes its folder as it is on disk.
    rows = inventory(fq)
    dest = root / SKILL
    assert (dest / "SKILL.md").is_file()
    for path, row in rows.items():
        folder = root / row["install_path"].rsplit("/", 1)[1]
        assert str(folder) == path and folder.is_dir(), row
        assert row["content_hash"] == tree_hash(folder), row
        if row["managed"]:
            assert (row["skill_id"], row["version"]) == (SKILL, "1.2.0"), row
        else:
            assert (row["skill_id"], row["version"]) == (folder.name, ""), row
    assert set(rows) == {str(p) for p in root.iterdir()}
    # Nothing of an interrupted install is left in the root.
    assert not [p.name for p in root.iterdir() if ".fernquill-" in p.name]
    print(outcomes)


def test_first_opens_at_once(fq):
    # Two runs creating one new database at the same moment: one may find it locked while
    # the other sets it up; neither crashes and the database comes out whole.
    for i in range(8):
        state = str(fq.work / f"state-{i}")
        procs = [start(fq, "--state-dir", state, "roots", "list") for _ in range(2)]
        for proc in procs:
            code, out, err = finish(proc)
            assert_no_crash(code, err, "roots list")
            assert code == 0 or err == "error: open local inventory: database is locked\n", err
        con = sqlite3.connect(f"{state}/inventory.db")
        assert con.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        assert con.execute("PRAGMA journal_mode").fetchall() == [("wal",)]
        con.close()

"""Crash consistency: fernquill killed (SIGKILL) at many points of an install and a removal.
Every root must then hold its old copy or its new one, complete, under the installation's
name (anything else there carries the ".fernquill-" marker), and restore and a rescan must
bring the inventory back in line with the roots.

The state directory lies on another file system (/dev/shm) where one is available, so
replaced copies and removals move by copying, which makes the windows wide."""

import json
import os
import pathlib
import random
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time

import pytest

from catalog_server import catalog_copy  # noqa: F401  (fixture)
from conftest import BIN
from local_helpers import tree_hash

NAME = "bulky"
MARK = ".fernquill-"


def user_roots(fq):
    return [fq.home / ".codex" / "skills", fq.home / ".claude" / "skills",
            fq.home / ".workbuddy" / "skills"]


def add_bulky_skill(catalog_root):
    """A Skill near the package limits (100 files, 5 MiB expanded), so that extracting and
    moving it takes long enough to be interrupted at many points."""
    record = json.loads((catalog_root / "skills" / "commit-message-coach" / "skill.json")
                        .read_text())
    record.update(id=NAME, slug=NAME, name="Bulky", installable=True, riskLevel="low")
    folder = catalog_root / "skills" / NAME
    (folder / "files" / "notes").mkdir(parents=True)
    (folder / "skill.json").write_text(json.dumps(record))
    (folder / "files" / "SKILL.md").write_text("# Bulky\n")
    rng = random.Random(7)
    for i in range(99):
        line = "".join(rng.choice("abcdefghij klmnop\n") for _ in range(200))
        (folder / "files" / "notes" / f"{i:02d}.md").write_text(line * 255)
    return tree_hash(folder / "files")


def state_base():
    shm = pathlib.Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK):
        return pathlib.Path(tempfile.mkdtemp(prefix="fq-crash-", dir=shm))
    return pathlib.Path(tempfile.mkdtemp(prefix="fq-crash-"))


@pytest.fixture
def states():
    base = state_base()
    counter = iter(range(10**6))
    yield lambda: str(base / f"state-{next(counter)}")
    shutil.rmtree(base, ignore_errors=True)


def start(fq, state, *args, api):
    env = dict(fq.env, FERNQUILL_API_BASE=api)
    return subprocess.Popen([str(BIN), "--state-dir", state, *args], cwd=str(fq.work), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def run(fq, state, *args, api="http://127.0.0.1:9/fernquill/api/v1"):
    return fq.run("--state-dir", state, *args, env={"FERNQUILL_API_BASE": api})


def kill_after(proc, seconds=0.0, until=None):
    """SIGKILL once `until()` holds (or the process ended), then after a delay."""
    if until is not None:
        while proc.poll() is None and not until():
            pass
    time.sleep(seconds)
    if proc.poll() is None:
        proc.send_signal(signal.SIGKILL)
    proc.wait()
    return proc.returncode


def appears(root, fragment):
    def check():
        try:
            return any(fragment in n for n in os.listdir(root))
        except FileNotFoundError:
            return False
    return check


def put_old_copies(fq):
    old = {}
    for root in user_roots(fq):
        shutil.rmtree(root, ignore_errors=True)
        folder = root / NAME
        (folder / "old").mkdir(parents=True)
        (folder / "SKILL.md").write_text(f"# old copy in {root.parent.name}\n")
        for i in range(40):
            (folder / "old" / f"{i}.md").write_text(f"old {i}\n" * 6000)
        old[root] = tree_hash(folder)
    return old


def check_install_outcome(root, old_hash, new_hash):
    names = os.listdir(root)
    plain = [n for n in names if MARK not in n]
    assert plain in ([NAME], []), names
    if plain:
        assert tree_hash(root / NAME) in (old_hash, new_hash), root
        return
    # Between the two renames of the commit the old copy sits, whole, under its backup name.
    backups = [n for n in names if n.startswith(NAME + MARK + "backup-")]
    assert any(tree_hash(root / b) == old_hash for b in backups), names


def check_recovered(fq, state, catalog_api, new_hash):
    r = run(fq, state, "scan")
    assert r.code == 0, r
    con = sqlite3.connect(pathlib.Path(state) / "inventory.db")
    try:
        assert con.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
        paths = [p for (p,) in con.execute("select install_path from inventory")]
    finally:
        con.close()
    assert not [p for p in paths if MARK in p], paths
    r = run(fq, state, "install", NAME, "--target", "all", "--force", api=catalog_api)
    assert r.code == 0, r
    for root in user_roots(fq):
        assert tree_hash(root / NAME) == new_hash


def test_install_killed_at_any_point(fq, catalog_copy, states):
    new_hash = add_bulky_skill(catalog_copy.root)
    server = catalog_copy()

    # One undisturbed run gives the duration to spread the kills over.
    old = put_old_copies(fq)
    state = states()
    began = time.monotonic()
    r = run(fq, state, "install", NAME, "--target", "all", "--force", api=server.api)
    duration = time.monotonic() - began
    assert r.code == 0, r
    assert r.out.count("Installed bulky") == 3

    # While the first root is being staged, while the second root commits, at ten points
    # spread over the run, and never (the run completes).
    kills = [dict(until=appears(user_roots(fq)[0], MARK + "stage-")),
             dict(until=appears(user_roots(fq)[1], NAME + MARK + "backup-")),
             dict(seconds=duration * 3)]
    kills += [dict(seconds=duration * (k + 0.5) / 10) for k in range(10)]
    for how in kills:
        old = put_old_copies(fq)
        state = states()
        proc = start(fq, state, "install", NAME, "--target", "all", "--force", api=server.api)
        code = kill_after(proc, **how)
        assert code in (0, -signal.SIGKILL), (how, code)
        for root in user_roots(fq):
            check_install_outcome(root, old[root], new_hash)
        check_recovered(fq, state, server.api, new_hash)


def trash_copies(state):
    trash = pathlib.Path(state) / "trash"
    return [p for p in trash.glob(f"remove-*/*/{NAME}") if p.is_dir()] if trash.is_dir() else []


def test_remove_killed_at_any_point(fq, catalog_copy, states):
    new_hash = add_bulky_skill(catalog_copy.root)
    server = catalog_copy()
    roots = user_roots(fq)

    def installed():
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)
        state = states()
        r = run(fq, state, "install", NAME, "--target", "all", api=server.api)
        assert r.code == 0, r
        return state

    state = installed()
    began = time.monotonic()
    r = run(fq, state, "remove", NAME, "--yes")
    duration = time.monotonic() - began
    assert r.code == 0, r

    # From the moment the first copy into the trash begins, and at points over the run.
    kills = [dict(until=lambda: bool(trash_copies(state)), seconds=s)
             for s in (0, 0.005, 0.01, 0.02, 0.03, 0.045, 0.06)]
    kills += [dict(seconds=duration * (k + 0.5) / 6) for k in range(6)]
    restored = 0
    for how in kills:
        state = installed()
        proc = start(fq, state, "remove", NAME, "--yes", api=server.api)
        code = kill_after(proc, **how)
        assert code in (0, -signal.SIGKILL), (how, code)

        # Each root still holds the whole copy, or the trash does.
        whole_in_trash = [p for p in trash_copies(state) if tree_hash(p) == new_hash]
        gone = 0
        for root in roots:
            names = os.listdir(root) if root.is_dir() else []
            assert [n for n in names if MARK not in n] in ([NAME], []), names
            if NAME in names:
                assert tree_hash(root / NAME) == new_hash
            else:
                gone += 1
        assert len(whole_in_trash) >= gone

        con = sqlite3.connect(pathlib.Path(state) / "inventory.db")
        ops = con.execute("select id, payload_json from operations").fetchall()
        con.close()
        assert len(ops) <= 1
        if ops:
            op_id, payload = ops[0]
            items = json.loads(payload)
            assert len(items) >= 1 and len(items) >= gone - 1
            r = run(fq, state, "restore", op_id)
            assert r.code == 0, r
            assert r.out == f"Restored {len(items)} installation(s).\n"
            restored += 1
        # A move is recorded the moment its tree is whole in the trash; a kill within that
        # moment leaves it there unrecorded, whole: put it back by hand as a user would.
        for copy in trash_copies(state):
            platform = copy.parent.name.split(".")[0]
            home_root = {"codex": roots[0], "claude": roots[1], "workbuddy": roots[2]}[platform]
            if not (home_root / NAME).exists() and tree_hash(copy) == new_hash:
                shutil.move(str(copy), str(home_root / NAME))
        for root in roots:
            assert tree_hash(root / NAME) == new_hash
        r = run(fq, state, "scan")
        assert r.code == 0, r
        r = run(fq, state, "list")
        rows = [line.split() for line in r.out.splitlines()]
        assert [(row[0], row[2]) for row in rows] == [(NAME, "managed")] * 3, r.out
        # And the removal can now run to its end.
        r = run(fq, state, "remove", NAME, "--yes")
        assert r.code == 0 and r.out.endswith(" installation(s) to trash. Restore with: "
                                              f"fernquill restore {r.out.split()[-1]}\n"), r
    assert restored >= 1

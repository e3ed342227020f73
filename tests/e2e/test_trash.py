"""remove, restore and trash: recoverable removal driven as a user would, with real
terminals for the confirmation prompts."""

import os
import pty
import re
import sqlite3
import subprocess
import time

import pytest

from conftest import BIN
from local_helpers import inventory, insert_row, make_skill, tree_hash


def codex_user(fq):
    return fq.home / ".codex" / "skills"


def run_tty(fq, *args, typed):
    """Runs the binary with a pseudo-terminal as standard input and types `typed` (None
    sends end of input). Output is captured through pipes."""
    master, slave = pty.openpty()
    proc = subprocess.Popen([str(BIN), *args], cwd=str(fq.work), env=dict(fq.env), stdin=slave,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    time.sleep(0.2)
    os.write(master, b"\x04" if typed is None else typed.encode() + b"\n")
    out, err = proc.communicate(timeout=60)
    os.close(master)
    return proc.returncode, out.decode(), err.decode()


def scanned_skill(fq, name="alpha", files=None):
    folder = make_skill(codex_user(fq), name, files)
    assert fq.run("scan").code == 0
    return folder


def test_argument_errors(fq):
    cases = [
        ((), "usage: fernquill remove <id> --target <platform|all>"),
        (("a", "b"), "remove accepts one artifact ID"),
        (("a", "--target"), "--target requires a value"),
        (("a", "-y"), "unknown option -y"),
        (("a", "--target=codex"), "unknown option --target=codex"),
        (("nothing-here",), "no matching local installation"),
    ]
    for args, message in cases:
        r = fq.run("remove", *args)
        assert (r.code, r.err) == (1, f"error: {message}\n"), args
    for args, message in [((), "usage: fernquill restore <operation-id>"),
                          (("a", "b"), "usage: fernquill restore <operation-id>"),
                          (("remove-1",), "operation remove-1 not found"),
                          (("--yes",), "operation --yes not found")]:
        r = fq.run("restore", *args)
        assert r.err == f"error: {message}\n"


def test_selection_is_exact(fq):
    scanned_skill(fq)
    for args in (("Alpha",), ("alpha", "--target", "Codex"), ("alpha", "--target", "claude")):
        assert fq.run("remove", *args, "--yes").err == "error: no matching local installation\n"


def test_non_terminal_input_needs_yes(fq, tmp_path):
    folder = scanned_skill(fq, files={"docs/a.md": "12345"})
    answers = tmp_path / "answers"
    answers.write_text("y\n")
    plan = ("Removal plan (recoverable):\n"
            f"- platform=codex path={folder}\n"
            "  files=2 size=13 bytes state=unchanged dependencies=none-declared\n")
    for kwargs in ({}, {"input": "y\n"}, {"stdin": open(answers)}):
        r = fq.run("remove", "alpha", **kwargs)
        assert (r.code, r.out) == (1, plan)
        assert r.err == "error: confirmation required; rerun with --yes\n"
    assert folder.is_dir()


@pytest.mark.parametrize("typed,proceeds", [("y", True), ("Y", True), ("yes", True),
                                            ("  YES  ", True), ("n", False), ("no", False),
                                            ("", False), (None, False)])
def test_terminal_confirmation(fq, typed, proceeds):
    folder = scanned_skill(fq)
    code, out, err = run_tty(fq, "remove", "alpha", typed=typed)
    assert "Move these files to FernQuill trash? [y/N] " in out
    if proceeds:
        assert code == 0 and not folder.exists()
        assert re.search(r"Moved 1 installation\(s\) to trash\. Restore with: fernquill restore "
                         r"remove-\d{19}\n$", out)
    else:
        assert (code, err) == (1, "error: cancelled\n")
        assert folder.is_dir()


def test_full_cycle_install_edit_scan_remove_restore(fq):
    root = codex_user(fq)
    folder = make_skill(root, "beta", {"tool.py": "print('x')\n"})
    baseline = tree_hash(folder)
    insert_row(fq, "beta", "codex", root, folder, baseline, managed=True)
    (folder / "tool.py").write_text("print('edited')\n")
    assert fq.run("scan").code == 0
    assert "managed/modified" in fq.run("list").out

    r = fq.run("remove", "beta", "--yes")
    assert r.code == 0, r
    assert "state=locally modified" in r.out
    op = re.search(r"restore (remove-\d+)\n", r.out).group(1)
    assert not folder.exists()
    trashed = fq.state / "trash" / op / "codex" / "beta"
    assert (trashed / "tool.py").read_text() == "print('edited')\n"
    assert str(folder) not in inventory(fq)
    assert fq.run("trash", "list").out == f"{op}\n"
    con = sqlite3.connect(fq.state / "inventory.db")
    payload = con.execute("select payload_json from operations where id=?", (op,)).fetchone()[0]
    assert payload.startswith('[{"skillId":"beta","name":"Beta","platform":"codex","rootPath":')
    assert payload.endswith(f'"contentHash":"{baseline}","managed":true}}]')

    r = fq.run("restore", op)
    assert (r.code, r.out) == (0, "Restored 1 installation(s).\n")
    row = inventory(fq)[str(folder)]
    assert (row["managed"], row["modified"], row["content_hash"]) == (1, 1, baseline)
    assert fq.run("list").out.split()[:4] == ["beta", "codex", "managed/modified", "1.2.0"]
    assert fq.run("restore", op).err == "error: operation already restored\n"
    assert fq.run("trash").out == f"{op}\n"  # the emptied operation folder stays


def test_same_folder_name_in_two_roots_of_one_platform(fq):
    user = make_skill(codex_user(fq), "alpha", {"u.md": "user"})
    project = make_skill(fq.work / ".codex" / "skills", "alpha", {"p.md": "project"})
    assert fq.run("scan").code == 0
    r = fq.run("remove", "alpha", "--target", "codex", "--yes")
    assert r.code == 0, r
    assert "Moved 2 installation(s)" in r.out
    assert not user.exists() and not project.exists()
    op = re.search(r"restore (remove-\d+)\n", r.out).group(1)
    assert fq.run("restore", op).code == 0
    assert (user / "u.md").read_text() == "user"
    assert (project / "p.md").read_text() == "project"


def test_restore_checks_everything_before_moving(fq):
    one = make_skill(codex_user(fq), "gamma")
    two = make_skill(fq.home / ".claude" / "skills", "gamma")
    assert fq.run("scan").code == 0
    op = re.search(r"restore (remove-\d+)", fq.run("remove", "gamma", "--yes").out).group(1)
    trash = fq.state / "trash" / op
    # Put the second back by hand while its trash copy stays: nothing may move.
    make_skill(two.parent, "gamma")
    r = fq.run("restore", op)
    assert r.err == f"error: restore destination already exists: {two}\n"
    assert not one.exists() and (trash / "claude" / "gamma").is_dir()
    # The same folder back and its trash copy gone: a restore that stopped half-way.
    subprocess.run(["rm", "-rf", str(trash / "claude" / "gamma")], check=True)
    r = fq.run("restore", op)
    assert (r.code, r.out) == (0, "Restored 2 installation(s).\n")
    assert one.is_dir() and two.is_dir()
    assert len(inventory(fq)) == 2


def test_restore_with_trash_copy_missing(fq):
    scanned_skill(fq)
    op = re.search(r"restore (remove-\d+)", fq.run("remove", "alpha", "--yes").out).group(1)
    subprocess.run(["rm", "-rf", str(fq.state / "trash" / op)], check=True)
    r = fq.run("restore", op)
    assert r.err == f"error: trash copy missing: {fq.state / 'trash' / op / 'codex' / 'alpha'}\n"


def test_symlink_fails_the_plan(fq, tmp_path):
    folder = scanned_skill(fq)
    os.symlink(tmp_path, folder / "escape")
    r = fq.run("remove", "alpha", "--yes")
    assert r.err == f"error: inspect {folder}: symbolic link blocked: {folder}/escape\n"
    assert folder.is_dir()


def test_trash_list_and_purge(fq):
    assert fq.run("trash").out == "Trash is empty.\n"
    scanned_skill(fq)
    assert fq.run("remove", "alpha", "--yes").code == 0
    cases = [
        (("purge",), "permanent cleanup requires --all"),
        (("purge", "--all", "--confirm", "purge"),
         "permanent cleanup confirmation must be exactly PURGE"),
        (("purge", "--all", "--confirm"), "--confirm requires the exact value PURGE"),
        (("purge", "--force"), "unknown option --force"),
        (("purge", "--all"),
         "permanent cleanup requires a second confirmation; rerun with --confirm PURGE"),
        (("empty",), "usage: fernquill trash list|purge --all [--confirm PURGE]"),
    ]
    for args, message in cases:
        r = fq.run("trash", *args, input="PURGE\n")
        assert r.err == f"error: {message}\n", args
    assert fq.run("trash", "list").out != "Trash is empty.\n"

    code, out, err = run_tty(fq, "trash", "purge", "--all", typed="purge")
    assert (code, err) == (1, "error: cancelled\n")
    code, out, err = run_tty(fq, "trash", "purge", "--all", typed="PURGE")
    assert code == 0
    assert out == ("Permanently delete all FernQuill trash? This cannot be undone. Type PURGE: "
                   "FernQuill trash permanently cleared.\n")
    assert fq.run("trash", "list").out == "Trash is empty.\n"
    assert oct(os.stat(fq.state / "trash").st_mode & 0o777) == "0o700"
    r = fq.run("trash", "purge", "--all", "--confirm", "PURGE")
    assert (r.code, r.out) == (0, "FernQuill trash permanently cleared.\n")

"""doctor: one line per check, root states, and a probe that leaves nothing behind."""

import os

from local_helpers import detected_roots, fq_user  # noqa: F401

MISSING = "missing (will be created on install)"
FINAL = "[OK] Package scripts are never executed during install."


def root_lines(fq, states):
    """The nine detected root lines in listing order, with a state for each scope key."""
    rows = detected_roots(fq)
    return [f"[{states.get(f'{p} {s}', MISSING)}] {p:<10} {s:<15} {path}" for p, s, path in rows]


def header(fq):
    return ["FernQuill CLI 0.2.0", f"State: {fq.state}", "[OK] SQLite inventory"]


def test_without_network_and_without_root_directories(fq):
    r = fq.run("doctor", "extra", "args")
    assert (r.code, r.err) == (0, "")
    lines = r.out.splitlines()
    assert lines[:3] == header(fq)
    assert lines[3].startswith("[WARN] API: ") and len(lines[3]) > len("[WARN] API: ")
    assert lines[4:] == root_lines(fq, {}) + [FINAL]
    # Nothing is created for missing roots.
    assert sorted(p.name for p in fq.home.iterdir()) == [".config"]
    assert list(fq.work.iterdir()) == []


def test_root_states_and_probe_leaves_nothing(fq, tmp_path):
    codex = fq.home / ".codex" / "skills"
    (codex / "existing").mkdir(parents=True)
    claude = fq.work / ".claude"
    claude.mkdir()
    (claude / "skills").write_text("a file where the root should be")
    custom = tmp_path / "Team Skills"
    custom.mkdir()
    fq.run("roots", "add", "--path", str(custom), "--platform", "Custom")
    fq.run("roots", "add", "--path", str(tmp_path / "absent"))

    r = fq.run("doctor")
    assert r.code == 0
    lines = r.out.splitlines()
    assert lines[4:] == root_lines(fq, {"codex user": "writable"}) + [
        f"[writable] {'Custom':<10} {'custom':<15} {custom}",
        f"[{MISSING}] {'custom':<10} {'custom':<15} {tmp_path / 'absent'}",
        FINAL]
    assert [p.name for p in codex.iterdir()] == ["existing"]
    assert list(custom.iterdir()) == []
    assert not (tmp_path / "absent").exists()


def test_read_only_root_is_not_writable(fq_user):
    fq, run = fq_user
    codex = fq.home / ".codex" / "skills"
    claude = fq.home / ".claude" / "skills"
    for root in (codex, claude):
        root.mkdir(parents=True)
        os.chmod(root, 0o777)
    os.chmod(codex, 0o555)
    r = run("doctor")
    assert (r.code, r.err) == (0, "")
    assert r.out.splitlines()[4:] == root_lines(
        fq, {"codex user": "not writable", "claude user": "writable"}) + [FINAL]
    assert list(codex.iterdir()) == [] and list(claude.iterdir()) == []

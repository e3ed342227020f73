"""Helpers for the tests of the local commands: Skill folders, inventory rows, the content
hash computed independently of the binary, and running the binary as an unprivileged user."""

import hashlib
import os
import pathlib
import shutil
import sqlite3
import subprocess
import tempfile

import pytest

from conftest import BIN, Fernquill, Result

NOBODY = 65534

MANIFEST = ".fernquill-manifest.json"


def detected_roots(fq):
    """The nine detected roots (platform, scope, path) in listing order."""
    h, w = fq.home, fq.work
    return [
        ("claude", "project", w / ".claude/skills"),
        ("claude", "user", h / ".claude/skills"),
        ("codex", "project", w / ".codex/skills"),
        ("codex", "project-shared", w / ".agents/skills"),
        ("codex", "user", h / ".codex/skills"),
        ("codex", "user-shared", h / ".agents/skills"),
        ("workbuddy", "marketplace", h / ".workbuddy/skills-marketplace/skills"),
        ("workbuddy", "project", w / ".workbuddy/skills"),
        ("workbuddy", "user", h / ".workbuddy/skills"),
    ]


def make_skill(root, name, files=None):
    """A Skill folder with SKILL.md and the given extra files (relative path -> text)."""
    folder = pathlib.Path(root) / name
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "SKILL.md").write_text(f"# {name}\n")
    for rel, text in (files or {}).items():
        target = folder / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)
    return folder


def tree_hash(folder):
    """The content hash: sorted "/" paths, each with its file's SHA-256, manifests left out."""
    pairs = []
    for dirpath, _dirs, names in os.walk(folder):
        for name in names:
            if name == MANIFEST:
                continue
            full = pathlib.Path(dirpath) / name
            rel = full.relative_to(folder).as_posix()
            pairs.append((rel.encode(), hashlib.sha256(full.read_bytes()).hexdigest()))
    total = hashlib.sha256()
    for rel, digest in sorted(pairs):
        total.update(rel + b"\0" + digest.encode() + b"\0")
    return total.hexdigest()


def db(fq):
    return sqlite3.connect(fq.state / "inventory.db")


def inventory(fq):
    """Rows keyed by install path, as dictionaries of every column."""
    con = db(fq)
    con.row_factory = sqlite3.Row
    rows = {r["install_path"]: dict(r) for r in con.execute("select * from inventory")}
    con.close()
    return rows


def insert_row(fq, skill_id, platform, root, install_path, content_hash, managed,
               version="1.2.0", source_url="https://example.test/src", manifest_sha="ab" * 32):
    """A stored inventory row as the install command would record it."""
    fq.run("version")  # creates the database
    con = db(fq)
    con.execute(
        "insert into inventory(skill_id,name,platform,root_path,install_path,version,source_url,"
        "manifest_sha,content_hash,managed,modified,discovered_at,updated_at) "
        "values(?,?,?,?,?,?,?,?,?,?,0,'2024-01-02T03:04:05Z','2024-01-02T03:04:05Z')",
        (skill_id, skill_id.title(), platform, str(root), str(install_path), version, source_url,
         manifest_sha, content_hash, 1 if managed else 0))
    con.commit()
    con.close()


@pytest.fixture
def fq_user():
    """A fernquill runner for cases where file modes must bind, as (fq, run). The superuser
    that runs CI ignores modes, so then the binary runs as "nobody" through setpriv, in a
    tree outside pytest's private temporary folder with a HOME that user owns."""
    base = pathlib.Path(tempfile.mkdtemp(prefix="fq-user-"))
    os.chmod(base, 0o755)
    fq = Fernquill(base)
    try:
        if os.geteuid() != 0:
            yield fq, fq.run
            return
        if shutil.which("setpriv") is None:
            pytest.skip("setpriv is needed to drop privileges")
        for parent in [base, *pathlib.Path(BIN).resolve().parents]:
            if not os.stat(parent).st_mode & 0o001:
                pytest.skip(f"{parent} is not passable for an unprivileged user")
        for top in (fq.home, fq.work):
            os.chown(top, NOBODY, NOBODY)

        def run(*args):
            proc = subprocess.run(
                ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", str(BIN),
                 *args],
                cwd=str(fq.work), env=dict(fq.env), capture_output=True, timeout=120)
            proc.stdout = proc.stdout.decode("utf-8", "surrogateescape")
            proc.stderr = proc.stderr.decode("utf-8", "surrogateescape")
            return Result(proc)

        yield fq, run
    finally:
        for dirpath, _dirs, _files in os.walk(base):
            os.chmod(dirpath, 0o755)
        shutil.rmtree(base)

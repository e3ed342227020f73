"""Builds lab directories as lab init leaves them, so that tests of lab run, lab verify and
portfolio export do not depend on downloading an archive. The metadata is computed here
independently of the program (control-file rule, digests, aggregate hash), which also
cross-checks the program's digest format."""

import hashlib
import json
import os
import pathlib
import shutil

from lab_server import LABS, zip_folder

TEST_COMMAND = ["python", "-m", "pytest", "-q"]


def is_control(rel):
    p = rel.lower()
    if p in ("pyproject.toml", "pytest.ini", "setup.cfg", "tox.ini"):
        return True
    if p.rsplit("/", 1)[-1] in ("conftest.py", "sitecustomize.py", "usercustomize.py", "pytest.py"):
        return True
    return p.startswith("tests/") and p.endswith(".py")


def collect(base, accept):
    base = pathlib.Path(base)
    out = []
    for dirpath, dirnames, filenames in os.walk(base):
        for name in filenames:
            full = pathlib.Path(dirpath) / name
            rel = full.relative_to(base).as_posix()
            if accept(rel):
                data = full.read_bytes()
                out.append({"path": rel, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data)})
    return sorted(out, key=lambda d: d["path"].encode())


def hash_digests(digests):
    h = hashlib.sha256()
    for d in digests:
        h.update(d["path"].encode() + b"\0" + d["sha256"].encode() + b"\0" + str(d["size"]).encode() + b"\0")
    return h.hexdigest()


def fixture_hash(root):
    packs = pathlib.Path(root) / "scenario-packs"
    return hash_digests(collect(packs, lambda rel: True) if packs.is_dir() else [])


def make_lab(dest, module, skill=""):
    """Copies the sample lab to `dest` and writes its metadata; returns the metadata."""
    dest = pathlib.Path(dest)
    shutil.copytree(LABS / module, dest, ignore=shutil.ignore_patterns("__pycache__", ".pytest_cache"))
    dest.chmod(0o700)
    archive = hashlib.sha256(zip_folder(LABS / module)).hexdigest()
    controls = collect(dest, is_control)
    meta = {
        "schemaVersion": 1,
        "kind": "fernquill-official-lab",
        "moduleId": module,
        "moduleNumber": {"diagnostic": 1, "engineering-foundations": 3}[module],
        "labVersion": "sha256:" + archive,
        "sourceUrl": f"http://127.0.0.1:9/fernquill/labs/{module}.zip",
        "archiveSha256": archive,
        "initializedAt": "2024-05-01T10:00:00Z",
        "testCommand": TEST_COMMAND,
        "controlFiles": controls,
        "testSuiteHash": hash_digests(controls),
        "officialFixtureHash": fixture_hash(dest),
    }
    if skill:
        meta["skillId"] = skill
        keys = list(meta)
        keys.insert(keys.index("initializedAt"), keys.pop())
        meta = {k: meta[k] for k in keys}
    (dest / ".fernquill-lab.json").write_text(json.dumps(meta, indent=2) + "\n")
    return meta

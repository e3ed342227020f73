"""lab help, argument parsing and lab init against a real HTTP server on 127.0.0.1."""

import json
import os
import sqlite3
import stat
import zipfile

import pytest

from lab_server import (  # noqa: F401  (fixtures used by name)
    LABS,
    LabServer,
    build_zip,
    lab_client,
    lab_entries,
    lab_server,
    symlink_info,
    zip_folder,
)

LAB_HELP = (
    "FernQuill official lab commands\n"
    "\n"
    "Usage:\n"
    "  fernquill lab init <module> [--skill <id>] [--dir PATH]\n"
    "  fernquill lab run <module> [--dir PATH] [--python PATH]\n"
    "  fernquill lab verify <module> [--dir PATH]\n"
    "\n"
    "Only first-party FernQuill lab archives are accepted. Lab tests run through a\n"
    "fixed pytest command; third-party Skill scripts are never executed.\n"
)


@pytest.mark.parametrize("args", [[], ["help"], ["-h"], ["--help"]])
def test_lab_help(fq, args):
    res = fq.run("lab", *args)
    assert (res.code, res.out, res.err) == (0, LAB_HELP, "")


@pytest.mark.parametrize(
    "args,message",
    [
        (["Init", "diagnostic"], 'unknown lab command "Init"; run fernquill lab help'),
        (["init"], "lab init requires a module"),
        (["init", "--dir", "x", "diagnostic"], "lab init requires a module"),
        (["init", "0"], 'unknown FernQuill lab module "0"'),
        (["init", "module 1"], 'unknown FernQuill lab module "module 1"'),
        (["init", "diagnostic", "extra", "--dir", "x"], "unexpected arguments: extra --dir x"),
        (["init", "diagnostic", "--python", "p"], "flag provided but not defined: -python"),
        (["run", "diagnostic", "--skill", "x"], "flag provided but not defined: -skill"),
        (["verify", "-x"], "lab verify requires a module"),
        (["verify", "diagnostic", "--dir"], "flag needs an argument: -dir"),
    ],
)
def test_lab_argument_errors(fq, args, message):
    res = fq.run("lab", *args)
    assert res.code == 1
    assert res.out == ""
    assert res.err.splitlines()[-1] == "error: " + message
    if "flag" in message:
        assert "Usage of lab " + args[0] + ":" in res.err


def lab_rows(fq):
    db = sqlite3.connect(fq.state / "inventory.db")
    try:
        return db.execute(
            "SELECT module_id, root_path, lab_version, skill_id, verified_at FROM labs"
        ).fetchall()
    finally:
        db.close()


def leftovers(folder):
    return [p.name for p in folder.iterdir() if p.name.startswith(".fernquill-lab-")]


def test_init_unpacks_and_registers_the_lab(fq, lab_client):
    server = lab_client
    data = server.serve_lab("diagnostic", zip_folder(
        LABS / "diagnostic", extra={"evidence/verification.json": b'{"status":"passed"}'}))
    res = fq.run("--api", server.api, "lab", "init", "1", "--skill", " skill-a ")
    lab = fq.work / "fernquill-labs" / "diagnostic"
    assert res.code == 0, res
    assert res.out == (
        f"Initialized official FernQuill lab 01 at {lab}\n"
        "Tests are not run yet. Install the documented dependencies first; the client never "
        "runs package installers automatically.\n"
    )
    meta = json.loads((lab / ".fernquill-lab.json").read_text())
    assert meta["moduleId"] == "diagnostic" and meta["moduleNumber"] == 1
    assert meta["sourceUrl"] == server.origin + "/fernquill/labs/diagnostic.zip"
    assert meta["skillId"] == "skill-a"
    import hashlib

    assert meta["archiveSha256"] == hashlib.sha256(data).hexdigest()
    assert [f["path"] for f in meta["controlFiles"]] == [
        "pyproject.toml", "tests/__init__.py", "tests/test_triage.py"]
    assert (lab / "solution" / "triage.py").is_file()
    assert not (lab / "evidence" / "verification.json").exists()
    assert stat.S_IMODE(lab.stat().st_mode) == 0o700
    assert leftovers(lab.parent) == []
    assert lab_rows(fq) == [("diagnostic", str(lab), meta["labVersion"], "skill-a", None)]

    # A second initialization into the same directory is refused; the first lab stays.
    again = fq.run("--api", server.api, "lab", "init", "diagnostic")
    assert again.code == 1
    assert again.err == f"error: lab destination is not empty: {lab}\n"
    assert json.loads((lab / ".fernquill-lab.json").read_text()) == meta


def test_init_destinations(fq, lab_client):
    server = lab_client
    server.serve_lab("engineering-foundations")
    empty = fq.work / "empty"
    empty.mkdir()
    res = fq.run("--api", server.api, "lab", "init", "module-3", "--dir", "empty")
    assert res.code == 0, res
    assert res.out.startswith(f"Initialized official FernQuill lab 03 at {empty}\n")

    full = fq.work / "full"
    full.mkdir()
    (full / "notes.txt").write_text("mine")
    res = fq.run("--api", server.api, "lab", "init", "3", "--dir", str(full))
    assert (res.code, res.err) == (1, f"error: lab destination is not empty: {full}\n")
    assert (full / "notes.txt").read_text() == "mine"

    afile = fq.work / "afile"
    afile.write_text("x")
    res = fq.run("--api", server.api, "lab", "init", "3", "--dir", "afile")
    assert res.err == f"error: lab destination already exists and is not a directory: {afile}\n"


def test_init_strips_credentials_from_the_stored_source_url(fq, lab_client):
    server = lab_client
    server.serve_lab("diagnostic")
    api = server.api.replace("http://", "http://reader:s3cret@")
    res = fq.run("--api", api, "lab", "init", "diagnostic", "--dir", "lab")
    assert res.code == 0, res
    text = (fq.work / "lab" / ".fernquill-lab.json").read_text()
    assert "s3cret" not in text and "reader" not in text
    assert json.loads(text)["sourceUrl"] == server.origin + "/fernquill/labs/diagnostic.zip"


def test_init_refuses_a_cross_origin_redirect(fq, lab_client):
    server = lab_client

    other = LabServer()
    try:
        other.serve_lab("diagnostic")
        server.redirect(server.lab_path("diagnostic"), other.origin + other.lab_path("diagnostic"))
        res = fq.run("--api", server.api, "lab", "init", "diagnostic", "--dir", "lab")
        assert res.code == 1
        assert "official lab download redirected to a different origin" in res.err
        assert other.requests == []
        assert not (fq.work / "lab").exists()
    finally:
        other.close()


def hostile(extra, drop=()):
    entries = [(n, d) for n, d in lab_entries("diagnostic") if n not in drop]
    return build_zip(entries + extra)


# Built lazily: some archives are large in memory.
HOSTILE = [
    ("parent", lambda: hostile([("../evil.txt", b"x")]), 'unsafe archive path "../evil.txt"'),
    ("rooted", lambda: hostile([("/tmp/evil.txt", b"x")]), 'unsafe archive path "/tmp/evil.txt"'),
    ("drive", lambda: hostile([("C:evil.txt", b"x")]), 'unsafe archive path "C:evil.txt"'),
    ("backslash", lambda: hostile([("a\\..\\..\\evil.txt", b"x")]),
     'unsafe archive path "a/../../evil.txt"'),
    ("reserved", lambda: hostile([("docs/con.txt", b"x")]),
     "reserved Windows path blocked: docs/con.txt"),
    ("duplicate", lambda: hostile([("readme.md", b"a"), ("README.md", b"b")]),
     "duplicate ZIP entry: README.md"),
    ("symlink", lambda: hostile([(symlink_info("starter/link"), "/etc/passwd")]),
     "symbolic link blocked: starter/link"),
    ("too many", lambda: hostile([(f"pad/{i}.txt", b"") for i in range(2001 - 10)]),
     "official lab ZIP file count outside 1..2000"),
    ("entry too big", lambda: hostile([("big.bin", b"\0" * (100 * 1024 * 1024 + 1))]),
     "lab file exceeds expanded-size limit: big.bin"),
    ("total too big", lambda: hostile([("big-1.bin", b"\0" * (50 * 1024 * 1024)),
                                       ("big-2.bin", b"\0" * (50 * 1024 * 1024))]),
     "official lab exceeds 100 MiB expanded limit"),
    ("missing readme", lambda: hostile([], drop=("README.zh-CN.md",)),
     "official lab is missing README.zh-CN.md"),
    ("missing fixtures", lambda: hostile([], drop=("scenario-packs/triage-basics/cases.json",)),
     "official lab is missing scenario-packs/"),
    ("no python tests", lambda: hostile([("tests/data.json", b"{}")],
                                        drop=("tests/__init__.py", "tests/test_triage.py")),
     "official lab contains no Python tests"),
    ("not a zip", lambda: b"PK\x03\x04 this is not an archive", "invalid official lab ZIP: "),
]


@pytest.mark.parametrize("name,data,message", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_init_refuses_hostile_archives(fq, lab_client, name, data, message):
    server = lab_client
    server.serve_lab("diagnostic", data())
    res = fq.run("--api", server.api, "lab", "init", "diagnostic", "--dir", "labs/lab")
    assert res.code == 1, res
    assert res.err.startswith("error: " + message), res.err
    assert not (fq.work / "labs" / "lab").exists()
    assert leftovers(fq.work / "labs") == []
    assert not (fq.work / "evil.txt").exists() and not os.path.exists("/tmp/evil.txt")
    assert lab_rows(fq) == []

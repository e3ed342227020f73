"""fernquill-catalog as a team's own catalog: pack a Skill folder, check a catalog folder, serve
it, and install from it with the real client."""

import hashlib
import io
import json
import os
import pathlib
import shutil
import subprocess
import urllib.request
import zipfile

import pytest

from catalog_server import SAMPLE_CATALOG, SERVER_BIN, CatalogServer
from conftest import ROOT
from fault_server import fault  # noqa: F401  (fixture)
from test_catalog_server import identity

API = "/fernquill/api/v1"

CREATED = "2025-07-01T09:30:00Z"

TEAM_FILES = {
    "SKILL.md": "# Team lint\n\nRun `scripts/lint.sh` before every commit.\n",
    "LICENSE": "MIT\n",
    "scripts/lint.sh": "#!/bin/sh\necho linting\n",
    "rules/naming.yaml": "max-length: 40\n",
}


def run_catalog(*args, cwd=None):
    return subprocess.run([str(SERVER_BIN), *map(str, args)], capture_output=True, text=True,
                          timeout=60, cwd=cwd)


def write_files(folder, files):
    for rel, text in files.items():
        target = folder / rel
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(text)


def record(skill_id, **fields):
    r = {"id": skill_id, "slug": skill_id, "type": "skill", "name": "Team Lint",
         "author": "Platform team", "riskLevel": "low", "installable": True,
         "latestVersion": "0.3.0", "sourceCommit": "0123456789abcdef0123456789abcdef01234567",
         "sourceUrl": "https://git.example.invalid/team-lint", "license": "MIT",
         "currentRank": 1, "score": 10, "summary": {"en": "Our lint rules"}}
    r.update(fields)
    return r


def make_catalog(root, skills):
    """A catalog folder with one entry per (id, files) and every id in the ranking."""
    (root / "skills").mkdir(parents=True)
    (root / "rankings.json").write_text(json.dumps(
        {"date": "2025-07-01", "generatedAt": CREATED, "dataMode": "team",
         "order": [skill_id for skill_id, _ in skills]}))
    for skill_id, files in skills:
        entry = root / "skills" / skill_id
        write_files(entry / "files", files)
        (entry / "skill.json").write_text(json.dumps(record(skill_id), indent=2))
    return root


def get(url):
    with urllib.request.urlopen(url, timeout=10) as response:
        return response.read()


def test_pack_serve_and_install_from_a_private_catalog(fq, tmp_path):
    root = make_catalog(tmp_path / "catalog", [("team-lint", TEAM_FILES)])
    r = run_catalog("check", "--root", root)
    assert (r.returncode, r.stdout, r.stderr) == (
        0, f"Catalog {root} is valid: 1 skills, 0 labs\n", "")

    out = tmp_path / "dist"
    r = run_catalog("pack", "--out", out, "--created-at", CREATED, root / "skills" / "team-lint")
    assert r.returncode == 0, r.stderr
    manifest = json.loads((out / "team-lint.manifest.json").read_text())
    assert r.stdout == (f"Packed team-lint 0.3.0: 4 files, {manifest['totalBytes']} bytes\n"
                        f"Package:  {out}/team-lint.zip\n"
                        f"Manifest: {out}/team-lint.manifest.json\n"
                        f"Identity: {manifest['packageSha256']}\n")
    assert [f["path"] for f in manifest["files"]] == [
        "LICENSE", "SKILL.md", "rules/naming.yaml", "scripts/lint.sh"]
    assert [f["mediaType"] for f in manifest["files"]] == [
        "text/plain", "text/markdown", "application/yaml", "application/x-sh"]
    assert (manifest["skillId"], manifest["version"], manifest["createdAt"]) == (
        "team-lint", "0.3.0", CREATED)
    with zipfile.ZipFile(out / "team-lint.zip") as archive:
        assert {n: archive.read(n).decode() for n in archive.namelist()} == TEAM_FILES

    # The server packs the same folder the same way: what pack shows is what clients get.
    server = CatalogServer(root, tmp_path)
    try:
        assert get(server.api + "/skills/team-lint/download") == (out / "team-lint.zip").read_bytes()
        assert json.loads(get(server.api + "/skills/team-lint/manifest")) == manifest

        r = fq.run("--api", server.api, "install", "team-lint", "--target", "claude")
        dest = fq.home / ".claude" / "skills" / "team-lint"
        assert (r.code, r.err) == (0, "")
        assert r.out == (f"Installed team-lint 0.3.0 to {dest}\n"
                         "\nInstall summary: 1 succeeded, 0 skipped, 0 failed.\n")
        for rel, text in TEAM_FILES.items():
            assert (dest / rel).read_text() == text
        assert json.loads((dest / ".fernquill-manifest.json").read_text()) == manifest
        # Nothing of the package ran: the script is a plain file, not executable.
        assert not os.access(dest / "scripts" / "lint.sh", os.X_OK)
    finally:
        server.stop()


def test_pack_a_plain_folder_with_options(tmp_path):
    folder = tmp_path / "my-skill"
    write_files(folder, {"SKILL.md": "# Mine\n"})
    r = run_catalog("pack", "--version", "1.0", "--source-commit", "abc", folder, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith("Packed my-skill 1.0: 1 file, 7 bytes\nPackage:  my-skill.zip\n")
    manifest = json.loads((tmp_path / "my-skill.manifest.json").read_text())
    assert (manifest["skillId"], manifest["sourceCommit"]) == ("my-skill", "abc")
    assert manifest["createdAt"].endswith("Z")

    r = run_catalog("pack", "--id", "renamed", "--out", tmp_path / "o", folder)
    assert r.returncode == 0 and (tmp_path / "o" / "renamed.zip").is_file()
    for args, message in [((), "usage: fernquill-catalog pack [options] FOLDER"),
                          ((folder, folder), "usage: fernquill-catalog pack [options] FOLDER"),
                          (("--id", "a/b", folder), 'invalid skill id "a/b" (use --id)'),
                          ((folder / "SKILL.md",), f"{folder}/SKILL.md: not a folder")]:
        r = run_catalog("pack", *args)
        assert (r.returncode, r.stderr) == (1, f"error: {message}\n"), args


@pytest.mark.parametrize("files,message", [
    ({"SKILL.md": "x", "tool.bin": "x"}, "unsupported package type for tool.bin"),
    ({"SKILL.md": "x", "Makefile": "all:\n"}, "unsupported package type for Makefile"),
    ({"SKILL.md": "x", "data.txt": b"\x89PNG\r\n\x1a\n\x00"}, "binary package entry blocked: data.txt"),
    ({f"{i:03}.md": "x" for i in range(101)}, "manifest file count outside 1..100"),
    ({"a.txt": "a" * (5 * 1024 * 1024), "b.txt": "b"}, "manifest exceeds 5 MiB expanded limit"),
    ({"SKILL.md": "x", "notes:1.md": "x"}, 'unsafe path "notes:1.md"'),
    ({"SKILL.md": "x", "link.md": ("link", "SKILL.md")}, "symbolic link blocked: link.md"),
    ({"SKILL.md": "x", "pipe.md": ("fifo",)}, "unsupported ZIP entry: pipe.md"),
])
def test_pack_refuses_what_the_client_refuses(tmp_path, files, message):
    folder = tmp_path / "bad"
    folder.mkdir()
    for rel, content in files.items():
        if isinstance(content, tuple) and content[0] == "link":
            os.symlink(content[1], folder / rel)
        elif isinstance(content, tuple):
            os.mkfifo(folder / rel)
        elif isinstance(content, bytes):
            (folder / rel).write_bytes(content)
        else:
            (folder / rel).write_text(content)
    r = run_catalog("pack", "--out", tmp_path / "out", folder)
    assert (r.returncode, r.stdout, r.stderr) == (1, "", f"error: {folder}: {message}\n")
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("name,content,message", [
    ("notes.md", b"\x00" * 8, "binary package entry blocked: notes.md"),
    ("tool.bin", b"plain", "unsupported package type for tool.bin"),
    ("link.md", ("link", "SKILL.md"), "symbolic link blocked: link.md"),
])
def test_client_and_pack_refuse_alike(fq, fault, tmp_path, name, content, message):
    """The same faulty file: pack refuses the folder, and the real client refuses a package
    that carries it (served as is by a scripted server) with the same words."""
    folder = tmp_path / "hostile"
    write_files(folder, {"SKILL.md": "# Hostile\n"})
    info = zipfile.ZipInfo(name)
    if isinstance(content, tuple):
        os.symlink(content[1], folder / name)
        info.external_attr = 0o120777 << 16
        data = content[1].encode()
    else:
        (folder / name).write_bytes(content)
        info.external_attr = 0o100644 << 16
        data = content
    r = run_catalog("pack", "--out", tmp_path / "out", folder)
    assert (r.returncode, r.stderr) == (1, f"error: {folder}: {message}\n")

    files = [("SKILL.md", b"# Hostile\n"), (name, data)]
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("SKILL.md", files[0][1])
        archive.writestr(info, data)
    manifest = {"schemaVersion": 1, "skillId": "hostile", "sourceCommit": "c", "files": [
        {"path": p, "sha256": hashlib.sha256(d).hexdigest(), "size": len(d), "mediaType": ""}
        for p, d in files]}
    manifest["totalBytes"] = sum(f["size"] for f in manifest["files"])
    manifest["packageSha256"] = identity(manifest)
    fault.route(API + "/skills/hostile", body=json.dumps(record("hostile")))
    fault.route(API + "/skills/hostile/manifest", body=json.dumps(manifest))
    fault.route(API + "/skills/hostile/download", body=buffer.getvalue())
    r = fq.run("--api", fault.api, "install", "hostile", "--target", "claude")
    assert r.code == 1
    assert r.err == f"Failed hostile: {message}\nerror: 1 skill installation(s) failed\n"


def test_check_reports_every_problem(tmp_path):
    root = tmp_path / "catalog"
    shutil.copytree(SAMPLE_CATALOG, root)
    rankings = json.loads((root / "rankings.json").read_text())
    rankings["order"] += ["ghost", "dotfile-sync"]
    rankings["extra"] = 1
    (root / "rankings.json").write_text(json.dumps(rankings))
    skills = root / "skills"
    (skills / "dotfile-sync" / "files" / "tool.bin").write_bytes(b"\x00\x01")
    entry = skills / "commit-message-coach" / "skill.json"
    entry.write_text(entry.read_text().replace('"score": 92.4', '"score": "high"'))
    entry = skills / "sql-migration-reviewer" / "skill.json"
    entry.write_text(entry.read_text().replace('"id": "sql-migration-reviewer"', '"id": "sql"'))
    shutil.rmtree(skills / "api-design-reference" / "files")
    (skills / "notes.txt").write_text("stray file\n")
    (root / "labs" / "diagnostic" / "README.zh-CN.md").unlink()
    shutil.copytree(root / "labs" / "engineering-foundations", root / "labs" / "my-lab")

    r = run_catalog("check", root)
    assert r.returncode == 1
    assert r.stderr == f"error: 8 problem(s) in catalog {root}\n"
    assert r.stdout.splitlines() == [
        "skills/notes.txt: not a folder",
        'rankings.json: json: unknown field "extra"',
        "skills/api-design-reference/files: missing",
        "skills/commit-message-coach/skill.json: json: cannot unmarshal string into field "
        "Skill.score of type float64",
        "skills/dotfile-sync/files: unsupported package type for tool.bin",
        'skills/sql-migration-reviewer/skill.json: "id" must be "sql-migration-reviewer"',
        "labs/diagnostic: official lab is missing README.zh-CN.md",
        "labs/my-lab: not an official lab module (fernquill lab init asks only for those)",
    ]

    # The ranking's own problems once its keys are right.
    del rankings["extra"]
    (root / "rankings.json").write_text(json.dumps(rankings))
    r = run_catalog("check", "--root", root)
    assert 'rankings.json: unknown skill "ghost" in "order"' in r.stdout.splitlines()
    assert 'rankings.json: skill "dotfile-sync" listed twice in "order"' in r.stdout.splitlines()


def test_the_sample_catalog_is_valid():
    r = run_catalog("check", "--root", SAMPLE_CATALOG)
    assert (r.returncode, r.stdout) == (0, f"Catalog {SAMPLE_CATALOG} is valid: 6 skills, 2 labs\n")


def listening_addresses(port):
    """Local addresses of the IPv4 sockets listening on a port, as /proc/net/tcp shows them."""
    found = []
    for line in pathlib.Path("/proc/net/tcp").read_text().splitlines()[1:]:
        local, state = line.split()[1], line.split()[3]
        address, hex_port = local.split(":")
        if state == "0A" and int(hex_port, 16) == port:
            found.append(address)
    return found


def test_serve_binds_loopback_unless_told_otherwise(tmp_path):
    server = CatalogServer(SAMPLE_CATALOG, tmp_path)
    try:
        assert listening_addresses(server.port) == ["0100007F"]  # 127.0.0.1
        assert json.loads(get(server.api + "/health")) == {"ok": True}
    finally:
        server.stop()
    # "serve" may be named. Another address must be asked for and earns a warning; this one
    # (a documentation address that no interface holds) cannot be bound here.
    r = run_catalog("serve", "--root", SAMPLE_CATALOG, "--host", "192.0.2.1", "--port", "0")
    assert r.returncode == 1
    assert r.stderr == ("fernquill-catalog: warning: listening on 192.0.2.1, so every machine "
                        "that can reach it can read this catalog\n"
                        "error: cannot listen on 192.0.2.1:0\n")


def test_manual_page_renders():
    page = ROOT / "docs/man/fernquill-catalog.1"
    r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", str(page)], capture_output=True,
                       text=True)
    assert r.returncode == 0 and r.stderr == ""


def complete(words):
    script = (f"source {ROOT / 'completions/fernquill-catalog.bash'}\n"
              f"COMP_WORDS=({words}); COMP_CWORD=$((${{#COMP_WORDS[@]}}-1))\n"
              "_fernquill_catalog; printf '%s\\n' \"${COMPREPLY[@]}\"")
    r = subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True)
    return r.stdout.split()


def test_bash_completion_knows_subcommands_and_options():
    assert complete("fernquill-catalog p") == ["pack"]
    assert complete("fernquill-catalog --h") == ["--host"]
    assert complete("fernquill-catalog --root catalog --port-") == ["--port-file"]
    assert complete("fernquill-catalog pack --source-") == ["--source-url", "--source-commit"]
    assert complete("fernquill-catalog check --") == ["--root"]

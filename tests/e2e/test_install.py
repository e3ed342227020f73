"""install and update against the real local catalog server, and hostile packages from a
scripted server: every check, the batch summary, and what lands in the roots."""

import hashlib
import io
import json
import re
import zipfile

import pytest

from catalog_server import catalog  # noqa: F401  (fixture)
from fault_server import fault  # noqa: F401  (fixture)
from local_helpers import inventory, tree_hash

USER_ROOTS = {"codex": ".codex/skills", "claude": ".claude/skills", "workbuddy": ".workbuddy/skills"}


def root(fq, platform):
    return fq.home / USER_ROOTS[platform]


def stage_leftovers(fq):
    found = []
    for rel in USER_ROOTS.values():
        folder = fq.home / rel
        if folder.is_dir():
            found += [p.name for p in folder.iterdir() if ".fernquill-" in p.name]
    return found


def test_install_into_every_user_root(fq, catalog):
    r = fq.run("--api", catalog.api, "install", "commit-message-coach", "--target", "all")
    assert r.code == 0, r
    lines = r.out.splitlines()
    assert lines[:3] == [f"Installed commit-message-coach 1.2.0 to {root(fq, p)}/commit-message-coach"
                         for p in ("claude", "codex", "workbuddy")]
    assert r.out.endswith("\nInstall summary: 1 succeeded, 0 skipped, 0 failed.\n")
    rows = inventory(fq)
    assert len(rows) == 3
    for platform in USER_ROOTS:
        dest = root(fq, platform) / "commit-message-coach"
        assert (dest / "SKILL.md").is_file()
        manifest = json.loads((dest / ".fernquill-manifest.json").read_text())
        assert manifest["skillId"] == "commit-message-coach"
        row = rows[str(dest)]
        assert (row["managed"], row["modified"], row["platform"]) == (1, 0, platform)
        assert row["content_hash"] == tree_hash(dest)
        assert row["manifest_sha"] == manifest["packageSha256"]
    assert stage_leftovers(fq) == []
    assert "commit-message-coach codex      managed" in fq.run("list").out


def test_risk_gates_and_reference_only(fq, catalog):
    cases = [
        (("dotfile-sync", "--force", "--accept-review-risk"),
         "installation blocked because risk level is blocked"),
        (("release-notes-drafter",),
         "review-level package requires explicit acknowledgement; inspect findings, then rerun "
         "with --accept-review-risk"),
        (("release-notes-drafter", "--force"),
         "review-level package requires explicit acknowledgement; inspect findings, then rerun "
         "with --accept-review-risk"),
        (("api-design-reference",), "api-design-reference is reference-only and cannot be installed"),
        (("no-such-skill",), None),
    ]
    for args, message in cases:
        r = fq.run("--api", catalog.api, "install", *args)
        assert r.code == 1
        if message:
            assert r.err == f"Failed {args[0]}: {message}\nerror: 1 skill installation(s) failed\n"
        else:
            assert r.err.startswith("Failed no-such-skill: FernQuill API: ")
        assert r.out == "\nInstall summary: 0 succeeded, 0 skipped, 1 failed.\n"
    assert not root(fq, "codex").exists() or list(root(fq, "codex").iterdir()) == []
    r = fq.run("--api", catalog.api, "install", "release-notes-drafter", "--accept-review-risk")
    assert r.code == 0, r
    r = fq.run("--api", catalog.api, "install", "sql-migration-reviewer")  # "medium" passes
    assert r.code == 0, r


def test_batch_skips_duplicates_and_counts_failures(fq, catalog):
    r = fq.run("--api", catalog.api, "install", "pytest-fixture-helper", "dotfile-sync",
               " PYTEST-fixture-helper ", "", "commit-message-coach")
    assert r.code == 1
    assert "Skipped  PYTEST-fixture-helper  (duplicate or empty ID)\n" in r.out
    assert "Skipped  (duplicate or empty ID)\n" in r.out
    assert r.out.endswith("\nInstall summary: 2 succeeded, 2 skipped, 1 failed.\n")
    assert r.err == ("Failed dotfile-sync: installation blocked because risk level is blocked\n"
                     "error: 1 skill installation(s) failed\n")
    for args, message in [((), "usage: fernquill install <id1> [id2 ...] --target <platform|all>"),
                          (("x", "--target"), "--target requires a value"),
                          (("x", "--target=all"), "unknown option --target=all"),
                          (("commit-message-coach", "--target", " all"),
                           None)]:
        r = fq.run("--api", catalog.api, "install", *args)
        assert r.code == 1
        if message:
            assert (r.out, r.err) == ("", f"error: {message}\n")
        else:
            assert 'unsupported target " all"; use codex, claude, workbuddy, custom, or all' in r.err


def test_unmanaged_and_modified_destinations(fq, catalog):
    dest = root(fq, "codex") / "pytest-fixture-helper"
    dest.mkdir(parents=True)
    (dest / "mine.md").write_text("my own notes\n")
    r = fq.run("--api", catalog.api, "install", "pytest-fixture-helper")
    assert f"destination exists and is not FernQuill-managed: {dest}" in r.err
    assert (dest / "mine.md").exists()
    r = fq.run("--api", catalog.api, "install", "pytest-fixture-helper", "--force")
    assert r.code == 0, r
    assert not (dest / "mine.md").exists()
    kept = list((fq.state / "trash" / "replaced").glob("*/codex/pytest-fixture-helper/mine.md"))
    assert len(kept) == 1 and kept[0].read_text() == "my own notes\n"
    assert re.fullmatch(r"\d{19}", kept[0].parents[2].name)

    (dest / "SKILL.md").write_text("edited by hand\n")
    r = fq.run("--api", catalog.api, "update", "pytest-fixture-helper")
    assert r.err == (f"error: update pytest-fixture-helper: local modifications detected at {dest}; "
                     "review them before rerunning with --force\n")
    assert (dest / "SKILL.md").read_text() == "edited by hand\n"
    r = fq.run("--api", catalog.api, "update", "pytest-fixture-helper", "--force")
    assert r.code == 0 and r.out == f"Installed pytest-fixture-helper 0.4.1 to {dest}\n"
    assert stage_leftovers(fq) == []


def test_update_plans_from_the_inventory(fq, catalog):
    for args, message in [(("--all",), "no managed installations matched"),
                          (("a", "b"), "update accepts one artifact ID"),
                          (("a", "--all"), "choose an ID or --all, not both"),
                          (("--target", "codex"), "unknown option --target")]:
        assert fq.run("--api", catalog.api, "update", *args).err == f"error: {message}\n"
    assert fq.run("--api", catalog.api, "install", "commit-message-coach", "--target", "claude").code == 0
    assert fq.run("--api", catalog.api, "install", "commit-message-coach", "pytest-fixture-helper").code == 0
    r = fq.run("--api", catalog.api, "update", "--all")
    assert r.code == 0, r
    # IDs in byte order; each artifact in every root where it is installed.
    assert [line.split(" to ")[0] for line in r.out.splitlines()] == [
        "Installed commit-message-coach 1.2.0", "Installed commit-message-coach 1.2.0",
        "Installed pytest-fixture-helper 0.4.1"]
    assert fq.run("--api", catalog.api, "update", "Commit-Message-Coach").err == \
        "error: no managed installations matched\n"


def make_package(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in files.items():
            z.writestr(name, data)
    return buf.getvalue()


def manifest_for(skill_id, files, **overrides):
    entries = [{"path": p, "sha256": hashlib.sha256(d.encode()).hexdigest(), "size": len(d),
                "mediaType": ""} for p, d in files.items()]
    identity = json.dumps({"skillId": skill_id, "sourceCommit": "c1",
                           "files": sorted([[e["path"], e["sha256"]] for e in entries])},
                          separators=(",", ":"))
    m = {"schemaVersion": 1, "skillId": skill_id, "version": "9.9.9", "sourceUrl": "",
         "sourceCommit": "c1", "license": "MIT", "createdAt": "2026-01-01T00:00:00Z",
         "packageSha256": hashlib.sha256(identity.encode()).hexdigest(),
         "totalBytes": sum(len(d) for d in files.values()), "files": entries}
    m.update(overrides)
    return m


HOSTILE = [
    ("a lying digest", {"SKILL.md": "# x\n"}, {"SKILL.md": "# y\n"}, {},
     "SHA-256 mismatch for SKILL.md"),
    ("an escaping entry", {"SKILL.md": "# x\n"}, {"SKILL.md": "# x\n", "../evil.md": "e"}, {},
     'unsafe path "../evil.md"'),
    ("an unlisted file", {"SKILL.md": "# x\n"}, {"SKILL.md": "# x\n", "run.sh": "rm -rf /"}, {},
     "ZIP contains unlisted file run.sh"),
    ("binary content", {"SKILL.md": "a\0b"}, {"SKILL.md": "a\0b"}, {},
     "binary package entry blocked: SKILL.md"),
    ("another skill's manifest", {"SKILL.md": "# x\n"}, {"SKILL.md": "# x\n"},
     {"skillId": "other"}, 'manifest skill ID "other" does not match catalog ID "hostile"'),
]


@pytest.mark.parametrize("label,listed,packed,overrides,message", HOSTILE, ids=[h[0] for h in HOSTILE])
def test_hostile_packages_change_nothing(fq, fault, label, listed, packed, overrides, message):
    record = {"id": "hostile", "slug": "hostile", "name": "Hostile", "installable": True,
              "riskLevel": "low"}
    fault.route("/fernquill/api/v1/skills/hostile", body=json.dumps(record))
    fault.route("/fernquill/api/v1/skills/hostile/manifest",
                body=json.dumps(manifest_for("hostile", listed, **overrides)))
    fault.route("/fernquill/api/v1/skills/hostile/download", body=make_package(packed))
    r = fq.run("--api", fault.api, "install", "hostile", "--target", "all")
    assert r.code == 1
    assert r.err == f"Failed hostile: {message}\nerror: 1 skill installation(s) failed\n"
    for platform in USER_ROOTS:
        assert not (root(fq, platform) / "hostile").exists()
    assert stage_leftovers(fq) == []
    assert not (fq.home / ".codex" / "evil.md").exists()
    assert inventory(fq) == {}


def test_full_cycle_install_edit_scan_remove_restore(fq, catalog):
    assert fq.run("--api", catalog.api, "install", "commit-message-coach").code == 0
    dest = root(fq, "codex") / "commit-message-coach"
    baseline = inventory(fq)[str(dest)]["content_hash"]
    (dest / "SKILL.md").write_text("# edited\n")
    assert fq.run("scan").code == 0
    assert "managed/modified" in fq.run("list").out
    assert inventory(fq)[str(dest)]["content_hash"] == baseline
    r = fq.run("remove", "commit-message-coach", "--yes")
    op = re.search(r"restore (remove-\d+)", r.out).group(1)
    assert not dest.exists()
    assert fq.run("restore", op).out == "Restored 1 installation(s).\n"
    assert fq.run("list").out.split()[:4] == ["commit-message-coach", "codex", "managed/modified", "1.2.0"]
    (dest / "SKILL.md").unlink()
    # Put the original text back: the next scan clears the mark.
    r = fq.run("--api", catalog.api, "update", "commit-message-coach", "--force")
    assert r.code == 0
    assert fq.run("scan").code == 0
    assert fq.run("list").out.split()[:3] == ["commit-message-coach", "codex", "managed"]

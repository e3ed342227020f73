"""scan and list: Skill folders under the roots recorded in the inventory, and printed."""

import os
import shutil

from local_helpers import fq_user, insert_row, inventory, make_skill, tree_hash  # noqa: F401

EMPTY = "Inventory is empty. Run fernquill scan.\n"


def closing(n):
    return f"Scanned {n} local Skills. Nothing was uploaded.\n"


def test_empty_inventory(fq):
    for args in (("list",), ("list", "--anything")):
        r = fq.run(*args)
        assert (r.code, r.out, r.err) == (0, EMPTY, "")
    r = fq.run("scan")  # no root exists: nothing found, nothing said, nothing created
    assert (r.code, r.out, r.err) == (0, closing(0), "")
    assert fq.run("list").out == EMPTY
    assert sorted(p.name for p in fq.home.iterdir()) == [".config"]


def test_scan_records_skill_folders_of_every_root(fq):
    codex = fq.home / ".codex" / "skills"
    claude = fq.work / ".claude" / "skills"
    alpha = make_skill(codex, "alpha", {"scripts/run.py": "print(1)\n", "docs/a/b.txt": "b"})
    make_skill(claude, "Beta-Skill-With-A-Long-Name")
    (codex / "no-skill-md").mkdir()
    (codex / "no-skill-md" / "README.md").write_text("x")
    make_skill(codex / "nested", "inner")  # SKILL.md one level deeper: not a Skill
    (codex / "dir-marker").mkdir()
    (codex / "dir-marker" / "SKILL.md").mkdir()  # any kind of entry counts
    (codex / "loose-file").write_text("not a folder")

    r = fq.run("scan")
    assert (r.code, r.out, r.err) == (0, closing(3), "")
    rows = inventory(fq)
    assert set(rows) == {str(alpha), str(codex / "dir-marker"),
                         str(claude / "Beta-Skill-With-A-Long-Name")}
    row = rows[str(alpha)]
    assert row["skill_id"] == row["name"] == "alpha"
    assert (row["platform"], row["root_path"]) == ("codex", str(codex))
    assert row["content_hash"] == tree_hash(alpha)
    assert (row["managed"], row["modified"], row["version"], row["source_url"]) == (0, 0, "", "")

    r = fq.run("list")
    assert r.out == (
        f"Beta-Skill-With-A-Long-Name claude     local                        "
        f"{claude / 'Beta-Skill-With-A-Long-Name'}\n"
        f"alpha              codex      local                        {alpha}\n"
        f"dir-marker         codex      local                        {codex / 'dir-marker'}\n")


def test_target_option_forms(fq):
    make_skill(fq.home / ".codex" / "skills", "c1")
    make_skill(fq.home / ".claude" / "skills", "k1")
    for args in (("--target=claude",), ("--target", "claude"), ("-target", "claude"),
                 ("-target", " Claude ", "ignored", "--target=codex")):
        shutil.rmtree(fq.state, ignore_errors=True)
        r = fq.run("scan", *args)
        assert (r.code, r.out) == (0, closing(1)), args
        assert [row["platform"] for row in inventory(fq).values()] == ["claude"]
    r = fq.run("scan", "--target", " ALL ")
    assert r.out == closing(2)

    for target, err in (("cursor", 'unsupported target "cursor"; use codex, claude, '
                                    'workbuddy, custom, or all'),
                        ("custom", "no custom root configured")):
        shutil.rmtree(fq.state, ignore_errors=True)
        r = fq.run("scan", "--target", target)
        assert (r.code, r.out, r.err) == (1, "", f"error: {err}\n")
        assert inventory(fq) == {}
    r = fq.run("scan", "--target")
    assert r.code == 1 and r.err.startswith(
        "flag needs an argument: -target\nUsage of scan:\n  -target string\n"
        "    \tplatform or all (default \"all\")\n")


def test_custom_roots_and_their_labels(fq, tmp_path):
    shared = tmp_path / "shared"
    labelled = tmp_path / "labelled"
    make_skill(shared, "s1")
    make_skill(labelled, "l1")
    fq.run("roots", "add", "--path", str(shared))
    fq.run("roots", "add", "--path", str(labelled), "--platform", "CODEX")
    assert fq.run("scan", "--target", "custom").out == closing(1)
    # The capitalised agent label matches no platform word, only "all".
    assert fq.run("scan", "--target", "codex").out == closing(0)
    assert fq.run("scan").out == closing(2)
    assert inventory(fq)[str(labelled / "l1")]["platform"] == "CODEX"


def test_symbolic_links_are_never_followed(fq, tmp_path):
    codex = fq.home / ".codex" / "skills"
    outside = make_skill(tmp_path / "outside", "target-skill")
    linked = make_skill(codex, "linked")
    os.symlink("/etc/passwd", linked / "deep-link")
    make_skill(codex, "plain")
    os.symlink(outside, codex / "alias")  # a root entry that is a link is not a folder

    # A stored row for the folder that now holds a link stays exactly as it was.
    insert_row(fq, "linked", "codex", codex, linked, "cd" * 32, managed=True)
    before = inventory(fq)[str(linked)]
    r = fq.run("scan")
    assert (r.code, r.out, r.err) == (0, closing(1), "")
    rows = inventory(fq)
    assert set(rows) == {str(linked), str(codex / "plain")}
    assert rows[str(linked)] == before


def test_root_that_is_a_file_warns_and_scan_goes_on(fq, tmp_path):
    blocker = tmp_path / "blocker"
    blocker.write_text("a file, not a folder")
    make_skill(fq.home / ".claude" / "skills", "k1")
    fq.run("roots", "add", "--path", str(blocker))
    fq.run("roots", "add", "--path", str(blocker / "below"))
    r = fq.run("scan")
    assert r.code == 0 and r.out == closing(1)
    assert r.err == (f"warning: {blocker}: open {blocker}: not a directory\n"
                     f"warning: {blocker / 'below'}: stat {blocker / 'below'}: not a directory\n")


def test_unreadable_root_warns(fq_user):
    fq, run = fq_user
    locked = fq.home / ".codex" / "skills"
    make_skill(locked, "hidden")
    make_skill(fq.home / ".claude" / "skills", "visible")
    os.chmod(locked, 0o300)  # not listable for the user who scans
    r = run("scan")
    assert (r.code, r.out) == (0, closing(1))
    assert r.err == f"warning: {locked}: open {locked}: permission denied\n"


def test_managed_rows_keep_catalog_data_and_baseline(fq):
    codex = fq.home / ".codex" / "skills"
    skill = make_skill(codex, "pdf-tools", {"scripts/x.py": "x = 1\n"})
    (skill / ".fernquill-manifest.json").write_text("{}")
    baseline = tree_hash(skill)
    insert_row(fq, "acme/pdf-tools", "codex", codex, skill, baseline, managed=True)

    def scan_row():
        r = fq.run("scan", "--target", "codex")
        assert (r.code, r.out) == (0, closing(1))
        return inventory(fq)[str(skill)]

    row = scan_row()
    assert (row["skill_id"], row["name"], row["version"]) == ("acme/pdf-tools", "Acme/Pdf-Tools",
                                                              "1.2.0")
    assert (row["source_url"], row["manifest_sha"]) == ("https://example.test/src", "ab" * 32)
    assert (row["managed"], row["modified"], row["content_hash"]) == (1, 0, baseline)
    assert row["discovered_at"] == "2024-01-02T03:04:05Z" != row["updated_at"]
    line = f"acme/pdf-tools     codex      managed           1.2.0      {skill}\n"
    assert fq.run("list").out == line

    (skill / "scripts" / "x.py").write_text("x = 2\n")
    row = scan_row()
    assert (row["managed"], row["modified"], row["content_hash"]) == (1, 1, baseline)
    assert fq.run("list").out == line.replace("managed          ", "managed/modified ")

    # The manifest file is not content; undoing the edit clears the mark.
    (skill / ".fernquill-manifest.json").write_text('{"changed": true}')
    (skill / "scripts" / "x.py").write_text("x = 1\n")
    row = scan_row()
    assert (row["modified"], row["content_hash"]) == (0, baseline)


def test_managed_row_matching_and_empty_baseline(fq):
    codex = fq.home / ".codex" / "skills"
    skill = make_skill(codex, "Foo")
    # Stored under another spelling of the same path: case and "." elements are ignored.
    odd = f"{str(codex).upper()}/./FOO"
    insert_row(fq, "acme/foo", "codex", codex, odd, "", managed=True)
    r = fq.run("scan")
    assert r.code == 0
    rows = inventory(fq)
    assert set(rows) == {odd, str(skill)}
    row = rows[str(skill)]
    # The merge takes the stored catalog data; an empty stored hash never marks a change.
    assert (row["skill_id"], row["managed"], row["modified"], row["content_hash"]) == (
        "acme/foo", 1, 0, "")
    assert rows[odd]["updated_at"] == "2024-01-02T03:04:05Z"


def test_local_rows_are_refreshed_and_stale_rows_stay(fq):
    claude = fq.home / ".claude" / "skills"
    skill = make_skill(claude, "notes")
    gone = make_skill(claude, "gone")
    # A stored local row with stale data is overwritten by what the folder shows now.
    insert_row(fq, "old-id", "claude", claude, skill, "ee" * 32, managed=False)
    assert fq.run("scan").out == closing(2)
    (skill / "extra.md").write_text("more")
    shutil.rmtree(gone)
    assert fq.run("scan").out == closing(1)
    rows = inventory(fq)
    assert set(rows) == {str(skill), str(gone)}
    row = rows[str(skill)]
    assert (row["skill_id"], row["version"], row["managed"], row["modified"]) == (
        "notes", "", 0, 0)
    assert row["content_hash"] == tree_hash(skill)

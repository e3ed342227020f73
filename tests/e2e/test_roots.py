"""The roots command: the merged listing of detected and custom roots, add and remove."""

import sqlite3

from local_helpers import db, detected_roots


def detected_rows(fq):
    rows = detected_roots(fq)
    return "".join(f"{p:<10} {s:<15} {'detected':<9} {path}\n" for p, s, path in rows)


def stored_roots(fq):
    return db(fq).execute("select platform,scope,path,custom from roots order by path").fetchall()


def test_list_is_the_default_and_shows_detected_roots(fq):
    expected = detected_rows(fq)
    for args in ((), ("list",), ("list", "extra", "--ignored")):
        r = fq.run("roots", *args)
        assert (r.code, r.out, r.err) == (0, expected, "")
    # Listing neither creates nor tests root directories.
    assert sorted(p.name for p in fq.home.iterdir()) == [".config"]


def test_home_as_working_directory_lists_five_roots(fq):
    r = fq.run("roots", cwd=fq.home)
    assert [line.split()[:2] for line in r.out.splitlines()] == [
        ["claude", "user"], ["codex", "user"], ["codex", "user-shared"],
        ["workbuddy", "marketplace"], ["workbuddy", "user"]]


def test_add_stores_absolute_path_and_label_as_typed(fq):
    r = fq.run("roots", "add", "--path", "team/./skills/", "--platform", "Codex")
    target = fq.work / "team" / "skills"
    assert (r.code, r.out, r.err) == (0, f"Added custom root: {target}\n", "")
    assert stored_roots(fq) == [("Codex", "custom", str(target), 1)]
    assert not target.exists()  # the directory need not exist and is not created

    # The same path again, with another label and spelled differently: one row, new label.
    r = fq.run("roots", "add", f"-path={fq.work}/team//skills", "-platform=custom")
    assert r.code == 0
    assert stored_roots(fq) == [("custom", "custom", str(target), 1)]
    r = fq.run("roots", "add", "--path", str(fq.home.parent / "x"))  # default label
    out = fq.run("roots").out.splitlines()
    assert out[9:] == [f"{'custom':<10} {'custom':<15} {'custom':<9} {target}",
                       f"{'custom':<10} {'custom':<15} {'custom':<9} {fq.home.parent / 'x'}"]


def test_custom_root_at_a_detected_path_is_listed_once(fq):
    # Letter case and redundant elements do not make another directory.
    upper = str(fq.home / ".CODEX" / "." / "Skills")
    r = fq.run("roots", "add", "--path", upper)
    assert r.code == 0
    assert stored_roots(fq) == [("custom", "custom", str(fq.home / ".CODEX" / "Skills"), 1)]
    assert fq.run("roots").out == detected_rows(fq)


def test_remove_deletes_only_the_exact_path(fq):
    target = fq.work / "Skills"
    fq.run("roots", "add", "--path", "Skills")
    for given in ("skills", str(fq.work / "other")):  # case-only difference, never stored
        r = fq.run("roots", "remove", "--path", given)
        expected = fq.work / given
        assert (r.code, r.out) == (0, f"Removed custom root: {expected}\n")
        assert len(stored_roots(fq)) == 1
    r = fq.run("roots", "remove", "--path=./Skills/")
    assert (r.code, r.out) == (0, f"Removed custom root: {target}\n")
    assert stored_roots(fq) == []


def test_errors_change_nothing(fq):
    cases = [
        (("roots", "add", str(fq.work)), "error: --path is required\n"),
        (("roots", "add", "--path", ""), "error: --path is required\n"),
        (("roots", "remove", "x"), "error: --path is required\n"),
        (("roots", "add", "--path", "p", "--platform", "all"),
         "error: --platform must be codex, claude, workbuddy, or custom\n"),
        (("roots", "add", "--path", "p", "--platform", " codex"),
         "error: --platform must be codex, claude, workbuddy, or custom\n"),
        (("roots", "List"), "error: usage: fernquill roots list|add|remove\n"),
    ]
    for args, err in cases:
        r = fq.run(*args)
        assert (r.code, r.out, r.err) == (1, "", err), args
    r = fq.run("roots", "remove", "--platform", "codex")
    assert r.code == 1
    assert r.err == ("flag provided but not defined: -platform\n"
                     "Usage of roots remove:\n"
                     "  -path string\n"
                     "    \tcustom root path\n"
                     "error: flag provided but not defined: -platform\n")
    r = fq.run("roots", "add", "-h")
    assert r.err.startswith("Usage of roots add:\n  -path string\n    \tSkill root path\n"
                            "  -platform string\n    \tplatform label (default \"custom\")\n")
    assert stored_roots(fq) == []


def test_store_that_cannot_list_roots(fq):
    # A view in place of the table survives the schema script and makes every read fail.
    fq.run("version")
    con = db(fq)
    con.executescript("drop table roots; create view roots as select 1 as x;")
    con.close()
    r = fq.run("roots")
    assert r.code == 1 and r.err.startswith("error: ") and "id" in r.err
    r = fq.run("doctor")
    assert r.code == 0
    assert r.out.splitlines()[4:] == ["[OK] Package scripts are never executed during install."]
    assert sqlite3.connect(fq.state / "inventory.db").execute("select * from roots").fetchall() \
        == [(1,)]

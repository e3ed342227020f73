"""lab run with real pytest, lab verify and portfolio export, driven through the binary."""

import json
import shutil
import sqlite3
import subprocess

import pytest

from lab_files import make_lab
from lab_server import lab_client, lab_server  # noqa: F401  (fixtures used by name)

PY = "/usr/bin/python3"

PORTFOLIO_HELP = (
    "FernQuill local evidence portfolio\n\nUsage:\n  fernquill portfolio export [--dir PATH]\n\n"
    "The export contains only currently valid evidence from first-party FernQuill\n"
    "labs. It never runs or packages third-party Skill scripts.\n"
)


def lab_rows(fq):
    db = sqlite3.connect(fq.state / "inventory.db")
    try:
        return db.execute("SELECT module_id, root_path, verified_at FROM labs").fetchall()
    finally:
        db.close()


def evidence(lab):
    return json.loads((lab / "evidence" / "verification.json").read_text())


def test_run_verify_and_export_with_real_pytest(fq):
    lab = fq.work / "lab"
    make_lab(lab, "diagnostic", skill="skill-a")
    res = fq.run("lab", "run", "diagnostic", "--dir", "lab", "--python", PY)
    assert res.code == 0, res
    # pytest's own output comes first, on the command's output stream.
    assert "8 passed" in res.out
    assert res.out.endswith(
        "Official lab tests passed: 8 checks\n"
        f"Wrote local evidence to {lab}/evidence/verification.json\n"
    )
    ev = evidence(lab)
    assert ev["status"] == "passed" and ev["exitCode"] == 0 and ev["skillId"] == "skill-a"
    assert ev["command"] == ["python", "-m", "pytest", "-q", "--confcutdir", ".", "--junitxml",
                             ".fernquill/results/junit.xml"]
    assert ev["tests"][0] == {"id": "tests.test_triage::test_classify_scenarios[error]",
                              "name": "tests.test_triage::test_classify_scenarios[error]",
                              "status": "passed"}
    assert [a["path"] for a in ev["artifactManifest"]] == [".fernquill/results/junit.xml"]
    assert not list(lab.rglob("__pycache__"))
    # The lab was never registered: the passing run registers it.
    assert lab_rows(fq) == [("diagnostic", str(lab), ev["generatedAt"])]

    res = fq.run("lab", "verify", "1", "--dir", str(lab))
    assert (res.code, res.out, res.err) == (0, "Local self-check passed for diagnostic (8 tests).\n", "")
    assert lab_rows(fq) == [("diagnostic", str(lab), ev["generatedAt"])]

    res = fq.run("portfolio", "export", "--dir", "out")
    out = fq.work / "out"
    assert res.code == 0, res
    assert res.out == (f"Exported 1 verified lab entries to {out}\n"
                       "This is local self-check evidence, not a server-issued credential.\n")
    index = json.loads((out / "portfolio.json").read_text())
    assert index["entries"][0]["verificationRef"] == "evidence/diagnostic/verification.json"
    assert index["entries"][0]["testCount"] == 8
    readme = (out / "README.md").read_text()
    assert f"| 01 · diagnostic | {ev['generatedAt']} | 8 | 1 |\n" in readme
    assert (out / "evidence/diagnostic/artifacts/.fernquill/results/junit.xml").read_bytes() == (
        lab / ".fernquill/results/junit.xml").read_bytes()

    # Tampering after the run is found without running anything.
    report = lab / ".fernquill/results/junit.xml"
    report.write_bytes(report.read_bytes().replace(b"test_triage", b"test_tr1age", 1))
    res = fq.run("lab", "verify", "diagnostic", "--dir", "lab")
    assert res.err == "error: artifact changed after the test run: .fernquill/results/junit.xml\n"
    (lab / "scenario-packs" / "extra.json").write_text("{}")
    res = fq.run("lab", "verify", "diagnostic", "--dir", "lab")
    assert res.err == "error: scenario fixtures changed after the test run\n"


def test_failing_run_keeps_the_earlier_verification(fq):
    lab = fq.work / "fernquill-labs" / "diagnostic"
    make_lab(lab, "diagnostic")
    assert fq.run("lab", "run", "diagnostic", "--python", PY).code == 0
    first = evidence(lab)["generatedAt"]

    solution = lab / "solution" / "triage.py"
    solution.write_text(solution.read_text().replace('return "warning"', 'return "info"'))
    res = fq.run("lab", "run", "diagnostic", "--python", PY)
    assert res.code == 1
    assert res.err.endswith("error: official lab tests failed with exit code 1\n")
    assert "2 failed, 6 passed" in res.out
    ev = evidence(lab)
    assert ev["status"] == "failed" and ev["exitCode"] == 1
    failed = [t for t in ev["tests"] if t["status"] == "failed"]
    assert [t["id"] for t in failed] == ["tests.test_triage::test_classify_scenarios[warning]",
                                         "tests.test_triage::test_summary_counts_every_class"]
    assert "AssertionError" in failed[0]["detail"] or "assert" in failed[0]["detail"]
    assert lab_rows(fq) == [("diagnostic", str(lab), first)]

    res = fq.run("lab", "verify", "diagnostic")
    assert res.err == "error: local self-check has not passed\n"
    res = fq.run("portfolio", "export")
    assert res.code == 1
    assert res.err == ("Skipped diagnostic: local self-check has not passed\n"
                       "error: no locally valid FernQuill lab evidence was found\n")
    assert not (fq.work / "fernquill-portfolio").exists()
    assert [p.name for p in fq.work.iterdir()] == ["fernquill-labs"]


def test_lab_directory_as_working_directory_with_its_venv(fq):
    lab = fq.work / "ef"
    make_lab(lab, "engineering-foundations")
    # A default virtual environment on this platform holds symbolic links: refused.
    subprocess.run([PY, "-m", "venv", "--system-site-packages", str(lab / ".venv")], check=True)
    res = fq.run("lab", "run", "3", cwd=lab)
    assert res.err == f"error: symbolic link blocked: {lab}/.venv/bin/python\n"
    # One made of copies, without the lib64 convenience link, is used.
    shutil.rmtree(lab / ".venv")
    subprocess.run([PY, "-m", "venv", "--copies", "--system-site-packages", str(lab / ".venv")],
                   check=True)
    (lab / ".venv" / "lib64").unlink(missing_ok=True)
    res = fq.run("lab", "run", "module-3", cwd=lab, env={"PATH": "/nonexistent"})
    assert res.code == 0, res
    assert res.out.endswith(f"Official lab tests passed: 15 checks\nWrote local evidence to "
                            f"{lab}/evidence/verification.json\n")
    res = fq.run("lab", "verify", "engineering-foundations", cwd=lab)
    assert res.out == "Local self-check passed for engineering-foundations (15 tests).\n"


def test_run_refusals(fq):
    lab = fq.work / "lab"
    make_lab(lab, "diagnostic")
    cases = [
        (["lab", "run", "2", "--dir", "lab", "--python", PY], {},
         f"lab at {lab} is module diagnostic, not model-task-judgment"),
        (["lab", "run", "1", "--dir", "lab", "--python", "missing/python"], {},
         "Python executable not found: missing/python"),
        (["lab", "run", "1", "--dir", "lab"], {"PATH": "/nonexistent"},
         "Python was not found; create .venv as described in the lab README"),
        (["lab", "verify", "1", "--dir", "lab"], {},
         f"read verification.json: open {lab}/evidence/verification.json: no such file or directory"),
        (["lab", "run", "1", "--dir", "nolab", "--python", PY], {},
         f"read official lab metadata: open {fq.work}/nolab/.fernquill-lab.json: no such file or directory"),
    ]
    for args, env, message in cases:
        res = fq.run(*args, env=env)
        assert (res.code, res.err) == (1, f"error: {message}\n"), args
    (lab / "tests" / "conftest.py").write_text("")
    res = fq.run("lab", "run", "1", "--dir", "lab", "--python", PY)
    assert res.err == "error: official test controls changed; reinitialize the lab before running it\n"
    assert not (lab / "evidence").exists()
    assert lab_rows(fq) == []


@pytest.mark.parametrize("args,code,out,err", [
    ([], 0, PORTFOLIO_HELP, ""),
    (["help"], 0, PORTFOLIO_HELP, ""),
    (["-h"], 0, PORTFOLIO_HELP, ""),
    (["Export"], 1, "", 'error: unknown portfolio command "Export"; run fernquill portfolio help\n'),
    (["export", "x"], 1, "", "error: unexpected arguments: x\n"),
    (["export"], 1, "", "error: no locally valid FernQuill lab evidence was found\n"),
])
def test_portfolio_frame(fq, args, code, out, err):
    assert len(PORTFOLIO_HELP.encode()) == 222
    res = fq.run("portfolio", *args)
    assert (res.code, res.out, res.err) == (code, out, err)


def test_full_cycle_from_lab_init(fq, lab_client):
    server = lab_client
    server.serve_lab("engineering-foundations")
    res = fq.run("--api", server.api, "lab", "init", "engineering-foundations")
    assert res.code == 0, res
    lab = fq.work / "fernquill-labs" / "engineering-foundations"
    assert lab_rows(fq) == [("engineering-foundations", str(lab), None)]
    res = fq.run("lab", "run", "engineering-foundations", "--python", PY)
    assert res.code == 0, res
    generated = evidence(lab)["generatedAt"]
    assert lab_rows(fq) == [("engineering-foundations", str(lab), generated)]
    res = fq.run("lab", "verify", "3")
    assert res.out == "Local self-check passed for engineering-foundations (15 tests).\n"
    res = fq.run("portfolio", "export")
    assert res.code == 0, res
    assert (fq.work / "fernquill-portfolio" / "portfolio.json").is_file()

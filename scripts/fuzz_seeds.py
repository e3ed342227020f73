"""Writes seed corpora for the fuzz targets from the project's fixtures: the sample catalog's
Skills and labs packed as ZIP archives with their manifests, catalog records, JUnit reports,
lab records, command lines, paths and times. The repository keeps text only; binary seeds
are made here."""

import hashlib
import io
import json
import pathlib
import sys
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[1]


def write(corpus, target, name, data):
    folder = corpus / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode())


def folders(base):
    return sorted(p for p in base.iterdir() if p.is_dir()) if base.is_dir() else []


def files_under(folder):
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file()}


def package_of(files):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        for rel, data in files.items():
            z.writestr(rel, data)
    return buf.getvalue()


def manifest_of(skill_id, files):
    entries = [{"path": rel, "sha256": hashlib.sha256(data).hexdigest(), "size": len(data),
                "mediaType": ""} for rel, data in sorted(files.items())]
    identity = json.dumps({"skillId": skill_id, "sourceCommit": "seed",
                           "files": [[e["path"], e["sha256"]] for e in entries]},
                          separators=(",", ":"))
    return {"schemaVersion": 1, "skillId": skill_id, "version": "1.0.0", "sourceUrl": "",
            "sourceCommit": "seed", "license": "MIT", "createdAt": "2026-01-01T00:00:00Z",
            "packageSha256": hashlib.sha256(identity.encode()).hexdigest(),
            "totalBytes": sum(len(d) for d in files.values()), "files": entries}


def main():
    corpus = pathlib.Path(sys.argv[1])
    for folder in folders(ROOT / "catalog" / "skills"):
        files = files_under(folder / "files" if (folder / "files").is_dir() else folder)
        write(corpus, "fuzz_package", folder.name + ".zip", package_of(files))
        write(corpus, "fuzz_manifest", folder.name + ".json",
              json.dumps(manifest_of(folder.name, files)))
        if (folder / "skill.json").exists():
            write(corpus, "fuzz_catalog_records", folder.name + ".json",
                  (folder / "skill.json").read_bytes())
    for lab in folders(ROOT / "catalog" / "labs"):
        write(corpus, "fuzz_lab_archive", lab.name + ".zip", package_of(files_under(lab)))

    sample = {"SKILL.md": b"# Sample\n"}
    write(corpus, "fuzz_manifest", "sample.json", json.dumps(manifest_of("sample", sample)))
    write(corpus, "fuzz_package", "sample.zip", package_of(sample))
    write(corpus, "fuzz_catalog_records", "error.json",
          '{"error":{"code":"not_found","message":{"zh-CN":"","en":"no such skill"}}}')
    write(corpus, "fuzz_catalog_records", "ranking.json",
          '{"date":"2026-12-15","generatedAt":"t","dataMode":"live","skills":[{"id":"a",'
          '"currentRank":1,"score":2.5,"whyHot":{"en":"x"}}]}')
    write(corpus, "fuzz_junit", "report.xml",
          '<?xml version="1.0"?><testsuites><testsuite name="pytest">'
          '<testcase classname="tests.test_x" name="test_ok"/>'
          '<testcase classname="tests.test_x" name="test_bad"><failure message="m">boom'
          '<![CDATA[ more ]]></failure></testcase>'
          '<testcase name="test_skip"><skipped/></testcase></testsuite></testsuites>')
    write(corpus, "fuzz_junit", "ns.xml",
          '<j:testsuite xmlns:j="urn:x"><j:testcase name="a"><j:error>e</j:error></j:testcase>'
          '</j:testsuite>')
    write(corpus, "fuzz_lab_records", "metadata.json", json.dumps({
        "schemaVersion": 1, "kind": "fernquill-official-lab", "moduleId": "diagnostic",
        "moduleNumber": 1, "labVersion": "sha256:" + "a" * 64,
        "sourceUrl": "http://127.0.0.1/fernquill/labs/diagnostic.zip", "archiveSha256": "a" * 64,
        "initializedAt": "2026-12-15T00:00:00Z", "testCommand": ["python", "-m", "pytest", "-q"],
        "controlFiles": [{"path": "tests/test_a.py", "sha256": "b" * 64, "size": 3}],
        "testSuiteHash": "c" * 64, "officialFixtureHash": "d" * 64}))
    write(corpus, "fuzz_lab_records", "verification.json", json.dumps({
        "schemaVersion": 2, "moduleId": "diagnostic", "labVersion": "sha256:" + "a" * 64,
        "archiveSha256": "a" * 64, "status": "passed", "generatedAt": "2026-12-15T00:00:00Z",
        "command": ["python", "-m", "pytest", "-q", "--confcutdir", ".", "--junitxml",
                    ".fernquill/results/junit.xml"], "exitCode": 0, "testSuiteHash": "c" * 64,
        "fixtureHash": "e" * 64, "artifactManifest": None,
        "tests": [{"id": "t", "name": "t", "status": "passed", "detail": "<&>"}],
        "uploadsRequired": False}))
    for i, args in enumerate([["--api", "x", "news"], ["-state-dir=/s", "--", "--version"],
                              ["--limit=0x10"], ["---bad"], ["-h"], ["--all=false", "x"]]):
        write(corpus, "fuzz_flags", f"args{i}", "\0".join(args))
    for i, p in enumerate(["a/./b//c", "../x", "C:x.md", "docs\\a.md", "/etc/x", "a/../.."]):
        write(corpus, "fuzz_paths", f"path{i}", p)
    for i, t in enumerate(["2026-12-15T04:24:51Z", "2026-12-15T04:24:51.123456789+08:00",
                           "2024-02-29T23:59:59-05:30", "0001-01-01T00:00:00Z"]):
        write(corpus, "fuzz_time", f"time{i}", t)


if __name__ == "__main__":
    main()

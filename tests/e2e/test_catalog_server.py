"""The local catalog server: packages that match their manifests, lab archives, search and
error bodies."""

import hashlib
import io
import json
import subprocess
import urllib.error
import urllib.request
import zipfile

from catalog_server import SERVER_BIN, catalog, catalog_copy  # noqa: F401  (fixtures)

MEDIA = {".md": "text/markdown", ".py": "text/x-python", ".json": "application/json",
         ".sql": "application/sql", ".sh": "application/x-sh"}


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=10) as response:
            return response.status, response.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


def identity(manifest):
    files = sorted([f["path"], f["sha256"].lower()] for f in manifest["files"])
    record = {"skillId": manifest["skillId"], "sourceCommit": manifest["sourceCommit"],
              "files": files}
    text = json.dumps(record, separators=(",", ":"), ensure_ascii=False)
    for ch, esc in (("<", "\\u003c"), (">", "\\u003e"), ("&", "\\u0026")):
        text = text.replace(ch, esc)
    return hashlib.sha256(text.encode()).hexdigest()


def test_packages_match_their_manifests(catalog):
    status, body = get(catalog.api + "/rankings")
    ranking = json.loads(body)
    assert status == 200 and ranking["dataMode"] == "sample"
    status, body = get(catalog.api + "/skills?limit=100")
    ids = [item["id"] for item in json.loads(body)["items"]]
    assert len(ids) == 6 and ids[:5] == [s["id"] for s in ranking["skills"]]
    for skill_id in ids:
        status, body = get(f"{catalog.api}/skills/{skill_id}/manifest")
        assert status == 200
        manifest = json.loads(body)
        status, package = get(f"{catalog.api}/skills/{skill_id}/download")
        assert status == 200
        archive = zipfile.ZipFile(io.BytesIO(package))
        infos = archive.infolist()
        assert [i.filename for i in infos] == [f["path"] for f in manifest["files"]]
        for info, entry in zip(infos, manifest["files"]):
            data = archive.read(info)
            assert entry["size"] == len(data) == info.file_size
            assert entry["sha256"] == hashlib.sha256(data).hexdigest()
            assert entry["mediaType"] == MEDIA["." + entry["path"].rsplit(".", 1)[1]]
            assert (info.external_attr >> 16) == 0o100644
        assert manifest["schemaVersion"] == 1 and manifest["skillId"] == skill_id
        assert manifest["totalBytes"] == sum(f["size"] for f in manifest["files"])
        assert manifest["packageSha256"] == identity(manifest)
        status, body = get(f"{catalog.api}/skills/{skill_id}")
        record = json.loads(body)
        assert (manifest["version"], manifest["sourceCommit"]) == (
            record["latestVersion"], record["sourceCommit"])


def test_search_and_errors(catalog):
    status, body = get(catalog.api + "/skills?q=PYTEST&limit=5")
    assert [i["id"] for i in json.loads(body)["items"]] == ["pytest-fixture-helper"]
    status, body = get(catalog.api + "/skills?q=&limit=2")
    assert json.loads(body)["count"] == 2
    status, body = get(catalog.api + "/skills?q=&limit=0")  # out of range: 50
    assert json.loads(body)["count"] == 6
    for path, en in [(catalog.api + "/skills/nope", "skill not found: nope"),
                     (catalog.api + "/skills/nope/manifest", "skill not found: nope"),
                     (catalog.api + "/skills/nope/download", "skill not found: nope"),
                     (catalog.origin + "/fernquill/labs/nope.zip", "official lab not found: nope"),
                     (catalog.api + "/nothing/here", "no such endpoint")]:
        status, body = get(path)
        assert status == 404, path
        error = json.loads(body)["error"]
        assert (error["code"], error["message"]["en"]) == ("not_found", en)
        assert error["message"]["zh-CN"]
    status, body = get(catalog.api + "/health")
    assert (status, json.loads(body)) == (200, {"ok": True})


def test_lab_archives(catalog_copy):
    lab = catalog_copy.root / "labs" / "demo-lab"
    (lab / "tests").mkdir(parents=True)
    (lab / "starter").mkdir()
    (lab / "pyproject.toml").write_text("[project]\nname = \"demo-lab\"\n")
    (lab / "tests" / "test_demo.py").write_text("def test_ok():\n    assert True\n")
    server = catalog_copy()
    status, body = get(server.origin + "/fernquill/labs/demo-lab.zip")
    assert status == 200
    infos = zipfile.ZipFile(io.BytesIO(body)).infolist()
    assert [(i.filename, i.external_attr >> 16) for i in infos] == [
        ("pyproject.toml", 0o100644), ("starter/", 0o40755), ("tests/", 0o40755),
        ("tests/test_demo.py", 0o100644)]


def test_start_up_refuses_a_bad_catalog(catalog_copy, tmp_path):
    def start():
        return subprocess.run([str(SERVER_BIN), "--root", str(catalog_copy.root), "--port", "0"],
                              capture_output=True, text=True, timeout=20)

    files = catalog_copy.root / "skills" / "dotfile-sync" / "files"
    (files / "tool.bin").write_bytes(b"\x00\x01")
    r = start()
    assert r.returncode == 1
    assert r.stderr.endswith("dotfile-sync/files: unsupported package type for tool.bin\n")
    (files / "tool.bin").unlink()

    record = catalog_copy.root / "skills" / "dotfile-sync" / "skill.json"
    record.write_text(record.read_text().replace('"id": "dotfile-sync"', '"id": "other"'))
    r = start()
    assert r.returncode == 1
    assert r.stderr.endswith('skill.json: "id" must be "dotfile-sync"\n')

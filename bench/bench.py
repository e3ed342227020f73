#!/usr/bin/python3
"""FernQuill benchmarks, run by hand (not in CI).

Each figure is the median time of the program over the median time of a floor measured in
the same run on the same fixture, so the figures compare across noisy machines. Fixtures are
built in a temporary folder that is removed at the end.

Usage: bench/bench.py [--bin build-release/fernquill] [--catalog-bin ...] [--runs 7]
"""

import argparse
import json
import os
import pathlib
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

MiB = 1 << 20
PY = "/usr/bin/python3"


def timed(cmd, **kwargs):
    began = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - began


def compare(name, runs, program, floor, prepare=None, target=None):
    """Runs program and floor alternately `runs` times after one warm-up of each."""
    times = {"program": [], "floor": []}
    for i in range(runs + 1):
        for which, fn in (("program", program), ("floor", floor)):
            if prepare:
                prepare()
            t = fn()
            if i:
                times[which].append(t)
    p = statistics.median(times["program"])
    f = statistics.median(times["floor"])
    ratio = p / f
    verdict = "" if target is None else ("meets" if ratio <= target else "MISSES") + f" {target}x"
    print(f"{name}: program {p * 1000:.1f} ms, floor {f * 1000:.1f} ms, "
          f"ratio {ratio:.2f}x {verdict}", flush=True)
    return ratio


def env_for(home, state, api="http://127.0.0.1:9/fernquill/api/v1"):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LANG": "C.UTF-8",
            "FERNQUILL_STATE_DIR": str(state), "FERNQUILL_API_BASE": api}


# 1. scan of one root with 1,000 Skills of 20 files each.
def bench_scan(args, tmp):
    home = tmp / "scan-home"
    root = home / ".codex" / "skills"
    rng = random.Random(1)
    files = []
    for s in range(1000):
        folder = root / f"skill-{s:04d}"
        (folder / "docs").mkdir(parents=True)
        for f in range(20):
            path = folder / ("SKILL.md" if f == 0 else f"docs/file-{f:02d}.md")
            path.write_bytes(rng.randbytes(10000))
            files.append(str(path))
    env = env_for(home, tmp / "scan-state")
    out = subprocess.run([args.bin, "scan", "--target", "codex"], env=env, cwd=home,
                         capture_output=True, text=True, check=True).stdout
    assert out == "Scanned 1000 local Skills. Nothing was uploaded.\n", out
    size = sum(os.path.getsize(f) for f in files)
    print(f"scan fixture: 1000 Skills, {len(files)} files, {size / 1e6:.0f} MB")
    return compare(
        "1. scan (rescan of 1,000 Skills) / openssl dgst -sha256 of the same files", args.runs,
        lambda: timed([args.bin, "scan", "--target", "codex"], env=env, cwd=home),
        lambda: timed(["openssl", "dgst", "-sha256", *files]), target=1.25)


# 2. lab verify and lab run's control check with 20,000 files in .venv.
def bench_lab(args, tmp):
    from lab_files import is_control, make_lab

    home = tmp / "lab-home"
    home.mkdir()
    lab = home / "lab"
    make_lab(lab, "diagnostic")
    env = env_for(home, tmp / "lab-state")
    r = subprocess.run([args.bin, "lab", "run", "diagnostic", "--dir", str(lab), "--python", PY],
                       env=env, cwd=home, capture_output=True, text=True)
    assert r.returncode == 0, r
    venv = lab / ".venv" / "lib" / "python3" / "site-packages"
    for p in range(200):
        pkg = venv / f"pkg{p:03d}"
        pkg.mkdir(parents=True)
        for m in range(100):
            (pkg / f"mod{m:02d}.py").write_text(f"# module {p}.{m}\nVALUE = {m}\n")
    controls = sorted(str(p) for p in lab.rglob("*")
                      if p.is_file() and is_control(p.relative_to(lab).as_posix()))
    count = sum(1 for _ in (lab / ".venv").rglob("*.py"))
    print(f"lab fixture: {count} files in .venv, {len(controls)} control files")
    r = subprocess.run([args.bin, "lab", "verify", "diagnostic", "--dir", str(lab)], env=env,
                       cwd=home, capture_output=True, text=True)
    assert r.returncode == 0, r
    r = subprocess.run([args.bin, "lab", "run", "diagnostic", "--dir", str(lab), "--python",
                        "/nonexistent/python"], env=env, cwd=home, capture_output=True, text=True)
    # Controls pass, then the interpreter lookup stops the run before anything is started.
    assert r.stderr == "error: Python executable not found: /nonexistent/python\n", r

    def floor():
        return timed(["find", str(lab)]) + timed(["openssl", "dgst", "-sha256", *controls])

    ratios = [
        compare("2a. lab verify / find + openssl dgst of the controls", args.runs,
                lambda: timed([args.bin, "lab", "verify", "diagnostic", "--dir", str(lab)],
                              env=env, cwd=home), floor, target=1.5),
        compare("2b. lab run's control check / find + openssl dgst of the controls", args.runs,
                lambda: timed_failing([args.bin, "lab", "run", "diagnostic", "--dir", str(lab),
                                       "--python", "/nonexistent/python"], env=env, cwd=home),
                floor, target=1.5),
    ]
    return ratios


def timed_failing(cmd, **kwargs):
    began = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)
    assert r.returncode == 1
    return time.perf_counter() - began


# 3. install of the largest package into three roots from the local catalog server.
def add_largest_skill(catalog):
    """The largest package an install accepts: 100 files and 5 MiB (5,242,880 bytes) of
    expanded text. Text of 64 symbols keeps it as large as text can be once deflated."""
    record = json.loads((catalog / "skills" / "commit-message-coach" / "skill.json").read_text())
    record.update(id="largest", slug="largest", name="Largest", installable=True,
                  riskLevel="low")
    folder = catalog / "skills" / "largest"
    (folder / "files" / "notes").mkdir(parents=True)
    (folder / "skill.json").write_text(json.dumps(record))
    skill_md = b"# Largest\n"
    (folder / "files" / "SKILL.md").write_bytes(skill_md)
    rng = random.Random(3)
    alphabet = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    left = 5 * MiB - len(skill_md)
    for i in range(99):
        size = left // (99 - i)
        left -= size
        body = bytes(rng.choice(alphabet) for _ in range(size - size // 64))
        lines = b"\n".join(body[j:j + 63] for j in range(0, len(body), 63))
        data = (lines + b"\n" * size)[:size]
        (folder / "files" / "notes" / f"{i:02d}.md").write_bytes(data)


def bench_install(args, tmp):
    catalog = tmp / "catalog"
    shutil.copytree(ROOT / "catalog", catalog)
    add_largest_skill(catalog)
    port_file = tmp / "catalog-port"
    server = subprocess.Popen([args.catalog_bin, "--root", str(catalog), "--port", "0",
                               "--port-file", str(port_file)], stdout=subprocess.DEVNULL)
    try:
        while not port_file.exists():
            time.sleep(0.05)
        origin = f"http://127.0.0.1:{int(port_file.read_text())}"
        api = origin + "/fernquill/api/v1"
        url = api + "/skills/largest/download"
        home = tmp / "install-home"
        state = tmp / "install-state"
        env = env_for(home, state, api)
        roots = [home / ".codex" / "skills", home / ".claude" / "skills",
                 home / ".workbuddy" / "skills"]
        package = tmp / "largest.zip"
        subprocess.run(["curl", "-sf", "-o", str(package), url], check=True)
        print(f"install fixture: package {package.stat().st_size} bytes "
              f"({package.stat().st_size / MiB:.2f} MiB), 5 MiB expanded, 100 files")

        def prepare():
            shutil.rmtree(home, ignore_errors=True)
            shutil.rmtree(state, ignore_errors=True)
            for root in roots:
                root.mkdir(parents=True)

        def program():
            return timed([args.bin, "install", "largest", "--target", "all"], env=env, cwd=tmp)

        def floor():
            began = time.perf_counter()
            subprocess.run(["curl", "-sf", "-o", str(package), url], check=True)
            for root in roots:
                subprocess.run(["unzip", "-q", "-o", str(package), "-d", str(root / "largest")],
                               check=True)
            return time.perf_counter() - began

        ratio = compare("3. install into three roots / curl + unzip three times", args.runs,
                        program, floor, prepare=prepare, target=1.5)
        prepare()
        r = subprocess.run(["/usr/bin/time", "-f", "%M", args.bin, "install", "largest",
                            "--target", "all"], env=env, cwd=tmp, capture_output=True, text=True)
        assert r.stdout.count("Installed largest") == 3, r
        peak = int(r.stderr.strip().splitlines()[-1]) * 1024
        bound = 3 * package.stat().st_size + 20 * MiB
        print(f"3. install peak memory: {peak / MiB:.1f} MiB (bound 3 x package + 20 MiB = "
              f"{bound / MiB:.1f} MiB) {'meets' if peak <= bound else 'MISSES'}")
        return ratio
    finally:
        server.terminate()
        server.wait()


# 4. start-up: list on an empty inventory.
def bench_startup(args, tmp):
    home = tmp / "start-home"
    state = tmp / "start-state"
    home.mkdir()
    env = env_for(home, state)
    out = subprocess.run([args.bin, "list"], env=env, cwd=home, capture_output=True,
                         text=True).stdout
    assert out == "Inventory is empty. Run fernquill scan.\n", out
    db = str(state / "inventory.db")

    def many(cmd, **kwargs):
        # 20 starts per sample: one start is too short to time alone.
        began = time.perf_counter()
        for _ in range(20):
            subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kwargs)
        return (time.perf_counter() - began) / 20

    return compare("4. list on an empty inventory / sqlite3 inventory.db 'select 1'",
                   args.runs, lambda: many([args.bin, "list"], env=env, cwd=home),
                   lambda: many(["sqlite3", db, "select 1"]), target=2.0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=str(ROOT / "build-release" / "fernquill"))
    parser.add_argument("--catalog-bin", default=str(ROOT / "build-release" / "fernquill-catalog"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", default="1234")
    args = parser.parse_args()
    args.bin = str(pathlib.Path(args.bin).resolve())
    print(f"binary: {args.bin}; {args.runs} timed runs each, medians; "
          f"{os.cpu_count()} CPUs; {socket.gethostname()}")
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="fq-bench-"))
    try:
        for key, fn in (("1", bench_scan), ("2", bench_lab), ("3", bench_install),
                        ("4", bench_startup)):
            if key in args.only:
                fn(args, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()

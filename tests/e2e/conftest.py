"""Fixtures for end-to-end tests: they run the real fernquill binary as a user would."""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("FERNQUILL_BUILD_DIR", ROOT / "build"))
BIN = pathlib.Path(os.environ.get("FERNQUILL_BIN", BUILD / "fernquill"))


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def __repr__(self):
        return f"Result(code={self.code}, out={self.out!r}, err={self.err!r})"


class Fernquill:
    """Runs the binary with a private HOME, working directory and environment."""

    def __init__(self, tmp_path):
        self.home = tmp_path / "home"
        self.work = tmp_path / "work"
        self.home.mkdir()
        self.work.mkdir()
        self.state = self.home / ".config" / "FernQuill"
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.home),
            "LANG": "C.UTF-8",
            # A base that answers nothing, unless a test points the client at a server.
            "FERNQUILL_API_BASE": "http://127.0.0.1:9/fernquill/api/v1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                self.env[key] = os.environ[key]

    def run(self, *args, stdin=subprocess.DEVNULL, input=None, env=None, cwd=None, timeout=120):
        full_env = dict(self.env)
        if env:
            full_env.update(env)
        full_env = {k: v for k, v in full_env.items() if v is not None}
        kwargs = {"input": input.encode() if isinstance(input, str) else input} if input is not None else {"stdin": stdin}
        proc = subprocess.run(
            [str(BIN), *args],
            cwd=str(cwd or self.work),
            env=full_env,
            capture_output=True,
            timeout=timeout,
            **kwargs,
        )
        proc.stdout = proc.stdout.decode("utf-8", "surrogateescape")
        proc.stderr = proc.stderr.decode("utf-8", "surrogateescape")
        return Result(proc)


@pytest.fixture
def fq(tmp_path):
    return Fernquill(tmp_path)

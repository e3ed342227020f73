"""Starts the real fernquill-catalog server on a free loopback port for a test."""

import os
import pathlib
import shutil
import subprocess
import time

import pytest

from conftest import BUILD, ROOT

SERVER_BIN = pathlib.Path(os.environ.get("FERNQUILL_CATALOG_BIN", BUILD / "fernquill-catalog"))
SAMPLE_CATALOG = ROOT / "catalog"


class CatalogServer:
    """A running fernquill-catalog; `api` is the base URL to give the client."""

    def __init__(self, root, tmp_path):
        port_file = tmp_path / f"catalog-port-{time.monotonic_ns()}"
        self.proc = subprocess.Popen(
            [str(SERVER_BIN), "--root", str(root), "--port", "0", "--port-file", str(port_file)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 20
        while not port_file.exists():
            if self.proc.poll() is not None:
                raise RuntimeError("fernquill-catalog failed: " + self.proc.stderr.read().decode())
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("fernquill-catalog did not start")
            time.sleep(0.02)
        self.port = int(port_file.read_text())
        self.origin = f"http://127.0.0.1:{self.port}"
        self.api = self.origin + "/fernquill/api/v1"

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


@pytest.fixture
def catalog(tmp_path):
    """The sample catalog of the repository, served on a free port."""
    server = CatalogServer(SAMPLE_CATALOG, tmp_path)
    yield server
    server.stop()


@pytest.fixture
def catalog_copy(tmp_path):
    """A copy of the sample catalog that a test may change before serving it."""
    root = tmp_path / "catalog"
    shutil.copytree(SAMPLE_CATALOG, root)
    servers = []

    def serve():
        server = CatalogServer(root, tmp_path)
        servers.append(server)
        return server

    serve.root = root
    yield serve
    for server in servers:
        server.stop()

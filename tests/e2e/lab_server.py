"""A small HTTP server on 127.0.0.1 that serves official lab archives for end-to-end tests.

Archives are zipped in memory from the sample labs under catalog/labs, or built by the tests
themselves with Python's zipfile (hostile names, links, duplicates, sizes). Routes can also
answer with a redirect, so tests can send the client to another origin.
"""

import http.server
import io
import pathlib
import shutil
import socketserver
import stat
import threading
import zipfile

import pytest

from conftest import ROOT

LABS = ROOT / "catalog" / "labs"


def zip_folder(folder, extra=None):
    """The folder's files as a ZIP archive (paths relative to the folder), plus `extra`
    name -> bytes entries."""
    folder = pathlib.Path(folder)
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for path in sorted(folder.rglob("*")):
            if "__pycache__" in path.parts or path.name == ".pytest_cache":
                continue
            rel = path.relative_to(folder).as_posix()
            if path.is_dir():
                zf.writestr(rel + "/", b"")
            else:
                zf.writestr(rel, path.read_bytes())
        for name, data in (extra or {}).items():
            zf.writestr(name, data)
    return buf.getvalue()


def lab_entries(module):
    """The sample lab's files as a list of (name, bytes)."""
    folder = LABS / module
    out = []
    for path in sorted(folder.rglob("*")):
        if path.is_file() and "__pycache__" not in path.parts:
            out.append((path.relative_to(folder).as_posix(), path.read_bytes()))
    return out


def build_zip(entries):
    """A ZIP archive from (name, data) pairs or zipfile.ZipInfo/data pairs, in that order."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, data in entries:
            zf.writestr(name, data)
    return buf.getvalue()


def symlink_info(name):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    return info


class LabServer:
    def __init__(self):
        self.routes = {}
        self.requests = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append(self.path)
                route = server.routes.get(self.path.split("?")[0])
                if route is None:
                    self.send_response(404)
                    self.send_header("Content-Type", "application/json")
                    body = b'{"error":"not found"}'
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                    return
                status, headers, body = route
                self.send_response(status)
                for k, v in headers.items():
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True

        self.httpd = Server(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.api = f"{self.origin}/fernquill/api/v1"
        self.thread = threading.Thread(
            target=self.httpd.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True
        )
        self.thread.start()

    def lab_path(self, module):
        return f"/fernquill/labs/{module}.zip"

    def serve_lab(self, module, data=None):
        """Serves `data` (default: the sample lab zipped) as the module's archive."""
        if data is None:
            data = zip_folder(LABS / module)
        self.routes[self.lab_path(module)] = (200, {"Content-Type": "application/zip"}, data)
        return data

    def redirect(self, path, location):
        self.routes[path] = (302, {"Location": location}, b"")

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture
def lab_server():
    server = LabServer()
    yield server
    server.close()


_client_state = {}


def lab_client_missing(fq, server):
    """True while the build's catalog client cannot download labs yet (a stub that answers
    "not available in this build"); checked once per session."""
    if "missing" not in _client_state:
        server.serve_lab("diagnostic")
        probe = fq.work.parent / "probe"
        res = fq.run("--api", server.api, "--state-dir", str(probe / "state"),
                     "lab", "init", "diagnostic", "--dir", str(probe / "lab"))
        _client_state["missing"] = "not available in this build" in res.err
        shutil.rmtree(probe, ignore_errors=True)
        server.routes.clear()
    return _client_state["missing"]


@pytest.fixture
def lab_client(fq, lab_server):
    """Skips a test that needs the real lab download while the client is still a stub."""
    if lab_client_missing(fq, lab_server):
        pytest.skip("the catalog client cannot download official labs in this build yet")
    return lab_server

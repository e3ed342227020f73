"""A small HTTP server on 127.0.0.1 whose answers a test scripts route by route: status,
body, headers, gzip, declared length, redirects and slow bodies. It records every request
with its headers so tests can see exactly what the client sent."""

import gzip
import http.server
import threading
import time

import pytest


class Route:
    def __init__(self, status=200, body=b"", gzip=False, length="auto", location=None,
                 delay=0.0, headers=None):
        self.status = status
        self.body = body.encode() if isinstance(body, str) else body
        self.gzip = gzip
        self.length = length  # "auto", an int to declare, or None for no Content-Length
        self.location = location
        self.delay = delay  # seconds to wait after the first byte of the body
        self.headers = headers or []


class FaultServer:
    def __init__(self):
        self.routes = {}
        self.requests = []  # (path with query, [(header, value), ...]) in arrival order
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                server.requests.append((self.path, list(self.headers.items())))
                route = server.routes.get(self.path) or server.routes.get(self.path.split("?")[0])
                if route is None:
                    route = Route(status=404)
                body = gzip.compress(route.body) if route.gzip else route.body
                self.send_response(route.status)
                if route.location:
                    self.send_header("Location", route.location)
                if route.gzip:
                    self.send_header("Content-Encoding", "gzip")
                if route.length == "auto":
                    self.send_header("Content-Length", str(len(body)))
                elif route.length is not None:
                    self.send_header("Content-Length", str(route.length))
                for name, value in route.headers:
                    self.send_header(name, value)
                self.end_headers()
                try:
                    if route.delay and body:
                        self.wfile.write(body[:1])
                        self.wfile.flush()
                        time.sleep(route.delay)
                        body = body[1:]
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # the client stopped reading, as it may

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}"

    @property
    def api(self):
        return self.origin + "/fernquill/api/v1"

    def route(self, path, **kwargs):
        self.routes[path] = Route(**kwargs)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


@pytest.fixture
def fault():
    server = FaultServer()
    yield server
    server.close()

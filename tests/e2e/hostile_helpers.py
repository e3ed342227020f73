"""Helpers for the hostile-environment tests: running the binary while measuring its time and
peak memory, and a raw-socket server for answers that http.server cannot give (silence,
bodies trickled byte by byte)."""

import functools
import os
import socket
import subprocess
import tempfile
import threading

from conftest import BIN, Result

TIME = "/usr/bin/time"


@functools.lru_cache(maxsize=None)
def sanitized():
    """True for a binary built with AddressSanitizer, whose quarantine of freed memory and
    redzones make its peak memory say nothing about the program's own."""
    with open(BIN, "rb") as f:
        return b"AddressSanitizer" in f.read()


class Measured(Result):
    """A finished run with its wall time in seconds and the child's peak resident set."""

    def __init__(self, code, out, err, seconds, peak_bytes):
        self.code = code
        self.out = out
        self.err = err
        self.seconds = seconds
        self.peak = peak_bytes

    def __repr__(self):
        return (f"Measured(code={self.code}, out={self.out!r}, err={self.err!r}, "
                f"seconds={self.seconds:.2f}, peak={self.peak >> 20} MiB)")


class Running:
    """A started fernquill process under /usr/bin/time, which reports the peak resident set
    of the binary alone (a child forked straight from this test process would inherit the
    test's own high-water mark)."""

    def __init__(self, fq, args, env=None, cwd=None):
        full_env = dict(fq.env)
        full_env.update(env or {})
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        fd, self.report = tempfile.mkstemp(prefix="fq-time-")
        os.close(fd)
        self.proc = subprocess.Popen([TIME, "-o", self.report, "-f", "%e %M", str(BIN), *args],
                                     cwd=str(cwd or fq.work), env=full_env,
                                     stdin=subprocess.DEVNULL, stdout=self.out, stderr=self.err)

    def finish(self, timeout=150):
        try:
            self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        texts = []
        for f in (self.out, self.err):
            f.seek(0)
            texts.append(f.read().decode("utf-8", "surrogateescape"))
            f.close()
        with open(self.report) as f:
            lines = f.read().splitlines()
        os.unlink(self.report)
        # A line "Command terminated by signal N" comes before the figure when one ended it.
        code = self.proc.returncode
        for line in lines[:-1]:
            if "terminated by signal" in line:
                code = -int(line.rsplit(" ", 1)[1])
        seconds, peak_kib = lines[-1].split()
        return Measured(code, texts[0], texts[1], float(seconds), int(peak_kib) * 1024)


def run_measured(fq, *args, env=None, cwd=None, timeout=150):
    return Running(fq, args, env=env, cwd=cwd).finish(timeout)


class RawServer:
    """Accepts connections on 127.0.0.1 and hands each to `behaviour(conn)` on its own thread.
    Connections are held open until the server closes, so a silent behaviour stays silent."""

    def __init__(self, behaviour):
        self.behaviour = behaviour
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self.api = self.origin + "/fernquill/api/v1"
        self.conns = []
        self.closed = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed.is_set():
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.conns.append(conn)
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        try:
            conn.recv(65536)  # the request; its content does not matter here
            self.behaviour(conn, self.closed)
        except OSError:
            pass  # the client gave up, as it should

    def close(self):
        self.closed.set()
        self.sock.close()
        for conn in self.conns:
            try:
                conn.close()
            except OSError:
                pass


def silent(conn, closed):
    """Accepts the request and never answers."""
    closed.wait(120)


def trickle(conn, closed):
    """Declares a 1 MiB body, then sends one byte every half second."""
    conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n")
    while not closed.wait(0.5):
        conn.sendall(b" ")

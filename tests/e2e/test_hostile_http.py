"""A catalog server that misbehaves: silence, trickled bodies, bodies over the limits with and
without a declared length, gzip bombs, redirect loops and labs sent to another origin. Each
run must end with its error in time and hold no more than the limit (plus the program's own
base size) in memory."""

import json
import zlib

import pytest

from fault_server import FaultServer, fault  # noqa: F401  (fixture)
from hostile_helpers import RawServer, Running, run_measured, sanitized, silent, trickle

API_PATH = "/fernquill/api/v1"
LAB_PATH = "/fernquill/labs/diagnostic.zip"
MiB = 1 << 20
# Room for what the program holds besides the body: allocator slack, libcurl's buffers,
# the decompressor's window. Generous, yet far below a second copy of any limit.
SLACK = 8 * MiB


def env(server):
    return {"FERNQUILL_API_BASE": server.api}


def gzip_bomb(size):
    """A gzip stream of `size` blanks: a few hundred KiB on the wire."""
    z = zlib.compressobj(9, zlib.DEFLATED, 31)
    chunk = b" " * MiB
    parts = [z.compress(chunk) for _ in range(size // MiB)]
    parts.append(z.flush())
    return b"".join(parts)


@pytest.fixture(scope="module")
def bomb():
    return gzip_bomb(256 * MiB)


def installable(server):
    record = {"id": "x", "name": "X", "installable": True, "riskLevel": "low"}
    server.route(API_PATH + "/skills/x", body=json.dumps(record))
    server.route(API_PATH + "/skills/x/manifest", body=json.dumps({"skillId": "x"}))


def baseline(fq, server):
    """Peak memory of a run that fetches nothing large: the program's own size."""
    server.route(API_PATH + "/skills/base", status=404, body="")
    r = run_measured(fq, "info", "base", env=env(server))
    assert r.code == 1, r
    return r.peak


JSON_ERR = "error: invalid API response: "
DOWNLOAD_ERR = "Failed x: download exceeds 10 MiB safety limit\n"
LAB_ERR = "error: lab download exceeds 64 MiB safety limit\n"


def over_limit_cases(bomb):
    big = b" " * (64 * MiB)
    gz = [("Content-Encoding", "gzip")]
    # (name, path, route, command, expected error start, bytes the program may hold)
    return [
        ("json declared", API_PATH + "/skills/big", dict(body=big), ["info", "big"], JSON_ERR, None),
        ("json undeclared", API_PATH + "/skills/big", dict(body=big, length=None),
         ["info", "big"],
         JSON_ERR, None),
        ("json gzip bomb", API_PATH + "/skills/big", dict(body=bomb, headers=gz),
         ["info", "big"],
         JSON_ERR, None),
        ("package declared", API_PATH + "/skills/x/download", dict(body=big[:40 * MiB]),
         ["install", "x"], DOWNLOAD_ERR, 10 * MiB),
        ("package undeclared", API_PATH + "/skills/x/download",
         dict(body=big[:40 * MiB], length=None), ["install", "x"], DOWNLOAD_ERR, 10 * MiB),
        ("package gzip bomb", API_PATH + "/skills/x/download", dict(body=bomb, headers=gz),
         ["install", "x"], DOWNLOAD_ERR, 10 * MiB),
        # A declared length over the limit is refused before the body is read.
        ("lab declared", LAB_PATH, dict(body=b"PK" * (50 * MiB)), ["lab", "init", "diagnostic"],
         LAB_ERR, 0),
        ("lab undeclared", LAB_PATH, dict(body=b"PK" * (50 * MiB), length=None),
         ["lab", "init", "diagnostic"], LAB_ERR, 64 * MiB),
        ("lab gzip bomb", LAB_PATH, dict(body=bomb, headers=gz), ["lab", "init", "diagnostic"],
         LAB_ERR, 64 * MiB),
    ]


def test_bodies_over_the_limits_are_cut_while_reading(fq, fault, bomb):
    installable(fault)
    base = baseline(fq, fault)
    for name, path, route, args, err, held in over_limit_cases(bomb):
        fault.route(path, **route)
        r = run_measured(fq, *args, env=env(fault))
        assert r.code == 1, (name, r)
        assert err in r.err, (name, r)
        assert r.seconds < 20, (name, r)
        if sanitized():
            pass
        elif held is not None:
            assert r.peak <= base + held + SLACK, (name, r, base >> 20)
        else:
            # The 20 MiB JSON body is cut, then decoded: the parser keeps its own copy of
            # what it read, so decoding costs a few times the body, never the 64 MiB or
            # 256 MiB that were sent.
            assert r.peak <= base + 5 * 20 * MiB, (name, r, base >> 20)
        fault.routes.pop(path)


def test_the_parser_error_of_a_huge_body_stays_short(fq, fault):
    # The JSON parser quotes what it read; blanks are quoted as eight-character escapes.
    for body in [b"\n" * (20 * MiB - 1) + b"x", b'"' + b"a" * (30 * MiB)]:
        fault.route(API_PATH + "/skills/x", body=body)
        r = fq.run("info", "x", env=env(fault))
        assert r.code == 1
        assert r.err.startswith(JSON_ERR) and len(r.err) < 300, r.err[:400]


def test_redirect_loops(fq, fault):
    fault.route(API_PATH + "/skills/x", status=302, location="/loop")
    fault.route("/loop", status=307, location=API_PATH + "/skills/x")
    r = run_measured(fq, "info", "x", env=env(fault))
    assert (r.code, r.out) == (1, "")
    assert r.err == f'error: request failed: Get "{fault.api}/skills/x": stopped after 10 redirects\n'
    assert r.seconds < 10
    assert len(fault.requests) == 10

    fault.requests.clear()
    fault.route(LAB_PATH, status=301, location=LAB_PATH)  # a redirect to itself
    r = fq.run("lab", "init", "diagnostic", env=env(fault))
    assert r.code == 1
    assert r.err == (f'error: download official lab: Get "{fault.origin}{LAB_PATH}": '
                     "stopped after 10 redirects\n")
    assert len(fault.requests) == 10
    assert not (fq.work / "diagnostic").exists()


def test_lab_redirects_to_another_origin_are_refused_before_sending(fq, fault):
    other = FaultServer()
    try:
        port = fault.origin.rsplit(":", 1)[1]
        targets = [
            other.origin + LAB_PATH,  # another port
            f"http://localhost:{port}{LAB_PATH}",  # the same server under another name
            f"https://127.0.0.1:{port}{LAB_PATH}",  # another scheme
        ]
        for target in targets:
            # Two hops within the origin first: the check applies to every hop.
            fault.route(LAB_PATH, status=302, location="/hop1")
            fault.route("/hop1", status=308, location=fault.origin + "/hop2")
            fault.route("/hop2", status=303, location=target)
            fault.requests.clear()
            r = run_measured(fq, "lab", "init", "diagnostic", env=env(fault))
            assert r.code == 1, target
            assert r.err == (f'error: download official lab: Get "{target}": '
                             "official lab download redirected to a different origin\n"), r
            assert [p for p, _ in fault.requests] == [LAB_PATH, "/hop1", "/hop2"]
            assert r.seconds < 10
        assert other.requests == []

        # Other requests may follow a redirect anywhere.
        other.route("/elsewhere", body=json.dumps({"id": "x", "name": "Moved"}))
        fault.route(API_PATH + "/skills/x", status=302, location=other.origin + "/elsewhere")
        r = fq.run("info", "x", env=env(fault))
        assert (r.code, r.out.splitlines()[0]) == (0, "Moved ()")
    finally:
        other.close()


def test_silence_and_trickles_end_at_the_request_time_limit(fq, fault):
    """The one test that waits for the 30-second request limit: its three cases run at once."""
    quiet = RawServer(silent)
    slow = RawServer(trickle)
    try:
        installable(fault)
        fault.route(API_PATH + "/skills/x/download", status=307,
                    location=slow.origin + "/package.zip")
        # Each run has its own state directory: three first opens of one new database at
        # the same moment may find it locked.
        def env_of(server, name):
            return dict(env(server), FERNQUILL_STATE_DIR=str(fq.work / name))

        runs = {
            "never answers": (Running(fq, ["info", "x"], env=env_of(quiet, "a")),
                              f'error: request failed: Get "{quiet.api}/skills/x": '
                              "request time limit exceeded\n"),
            "package trickle": (Running(fq, ["install", "x"], env=env_of(fault, "b")),
                                f'Failed x: Get "{slow.origin}/package.zip": '
                                "request time limit exceeded\n"),
            "lab trickle": (Running(fq, ["lab", "init", "diagnostic"], env=env_of(slow, "c")),
                            f'error: Get "{slow.origin}{LAB_PATH}": '
                            "request time limit exceeded\n"),
        }
        for name, (running, err) in runs.items():
            r = running.finish(timeout=90)
            assert r.code == 1, (name, r)
            assert err in r.err, (name, r)
            assert 29 <= r.seconds < 40, (name, r)
    finally:
        quiet.close()
        slow.close()

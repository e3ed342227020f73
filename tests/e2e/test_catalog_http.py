"""What the client sends and how it reads answers, against a scripted HTTP server."""

import json

from fault_server import fault  # noqa: F401  (fixture)

API_PATH = "/fernquill/api/v1"
MiB = 1 << 20


def env(server):
    return {"FERNQUILL_API_BASE": server.api}


def skill(**fields):
    record = {"id": "x", "name": "X", "type": "skill", "riskLevel": "low", "score": 1}
    record.update(fields)
    return record


def test_query_encoding_and_the_only_headers(fq, fault):
    fault.route(API_PATH + "/skills", body='{"items":[],"count":0}')
    r = fq.run("search", "a b&c", "/é?", env=env(fault))
    assert (r.code, r.out) == (0, "No matching artifacts.\n")
    path, headers = fault.requests[-1]
    assert path == API_PATH + "/skills?limit=50&q=a+b%26c+%2F%C3%A9%3F"
    assert sorted(name.lower() for name, _ in headers) == ["accept-encoding", "host", "user-agent"]
    assert dict(headers)["User-Agent"] == "fernquill-cli/0.1"
    assert dict(headers)["Accept-Encoding"] == "gzip"

    fq.run("info", "a/b c;d", env=env(fault))
    assert fault.requests[-1][0] == API_PATH + "/skills/a%2Fb%20c%3Bd"


def test_gzip_bodies_are_decoded_and_limited_after_decoding(fq, fault):
    ranking = {"date": "d", "dataMode": "m", "generatedAt": "g", "skills": [skill()]}
    fault.route(API_PATH + "/rankings", body=json.dumps(ranking), gzip=True)
    r = fq.run("news", env=env(fault))
    assert (r.code, r.err) == (0, "")
    assert r.out.startswith("FernQuill d · m · g\n50+  X ")

    # 21 MiB once decoded (a few KiB on the wire): the value does not end within 20 MiB.
    fault.route(API_PATH + "/rankings", body=b" " * (21 * MiB) + b"{}", gzip=True)
    r = fq.run("news", env=env(fault))
    assert (r.code, r.out) == (1, "")
    assert r.err.startswith("error: invalid API response: ")


def test_success_body_limit_boundary(fq, fault):
    doc = b'{"id":"edge","name":"Edge"}'
    fault.route(API_PATH + "/skills/at", body=b" " * (20 * MiB - len(doc)) + doc + b"tail")
    fault.route(API_PATH + "/skills/over", body=b" " * (20 * MiB - len(doc) + 1) + doc)
    r = fq.run("info", "at", env=env(fault))
    assert (r.code, r.out.splitlines()[0]) == (0, "Edge ()")
    r = fq.run("info", "over", env=env(fault))
    assert (r.code, r.out) == (1, "")
    assert r.err.startswith("error: invalid API response: ")


def test_invalid_records_print_nothing(fq, fault):
    for body in ['{"skills":[{"currentRank":3.5}]}', '{"skills":[{"score":"high"}]}', "",
                 "not json"]:
        fault.route(API_PATH + "/rankings", body=body)
        r = fq.run("news", env=env(fault))
        assert (r.code, r.out) == (1, ""), body
        assert r.err.startswith("error: invalid API response: "), body


def test_error_bodies(fq, fault):
    cases = [
        (404, {"error": {"code": "nf", "message": {"zh-CN": "没有", "en": "skill gone"}}},
         "FernQuill API: skill gone"),
        (404, {"error": {"code": "nf", "message": {"zh-CN": "没有", "en": ""}}},
         "FernQuill API: 404 Not Found"),
        (429, {"error": {"code": "slow"}}, "FernQuill API: 429 Too Many Requests"),
        (503, "<html><body>maintenance</body></html>", "FernQuill API: 503 Service Unavailable"),
        (418, "", "FernQuill API: 418 I'm a teapot"),
        # Only the first MiB of an error body is read: a message beyond it is not seen.
        (500, " " * MiB + '{"error":{"message":{"en":"late"}}}',
         "FernQuill API: 500 Internal Server Error"),
    ]
    for status, body, message in cases:
        text = body if isinstance(body, str) else json.dumps(body)
        fault.route(API_PATH + "/skills/x", status=status, body=text)
        r = fq.run("info", "x", env=env(fault))
        assert (r.code, r.out, r.err) == (1, "", "error: " + message + "\n"), status


def test_redirect_chains(fq, fault):
    def chain(hops):
        fault.routes.clear()
        for i in range(hops):
            source = API_PATH + "/skills/x" if i == 0 else f"/hop{i}"
            # Relative and absolute targets alike.
            target = f"/hop{i + 1}" if i % 2 else fault.origin + f"/hop{i + 1}"
            fault.route(source, status=(301, 302, 303, 307, 308)[i % 5], location=target)
        fault.route(f"/hop{hops}", body=json.dumps(skill(name="End")))
        fault.requests.clear()
        return fq.run("info", "x", env=env(fault))

    r = chain(9)
    assert (r.code, r.out.splitlines()[0]) == (0, "End (skill)")
    assert len(fault.requests) == 10
    r = chain(10)
    assert (r.code, r.out) == (1, "")
    assert r.err == f'error: request failed: Get "{fault.origin}/hop10": stopped after 10 redirects\n'
    assert len(fault.requests) == 10


def test_display_rules(fq, fault):
    name30 = "名" * 10 + "n" * 20
    name31 = "名" * 11 + "n" * 20
    skills = [
        skill(name=name30, currentRank=0, whyHot={"zh-CN": " \t", "en": "english"}),
        skill(name=name31, currentRank=-4, whyHot={"zh-CN": " 中文 ", "en": "english"}),
        skill(name="Unranked", currentRank=None, score=3.14159, riskLevel="reviewing-long"),
    ] + [skill(name=f"S{i}", currentRank=i, score=i) for i in range(7, 17)]
    ranking = {"date": "2025-01-01", "dataMode": "live", "generatedAt": "t", "skills": skills}
    fault.route(API_PATH + "/rankings", body=json.dumps(ranking))
    r = fq.run("news", env=env(fault))
    assert r.code == 0
    lines = r.out.splitlines(keepends=True)
    assert len(lines) == 11  # the header and the default 10 rows
    assert lines[1] == "#0   " + name30 + "   1.00  low       english\n"
    assert lines[2] == "#    " + "名" * 11 + "n" * 18 + "…   1.00  low        中文 \n"
    assert lines[3] == "50+  Unranked                         3.14  reviewing-long  \n"
    assert lines[4] == "#7   S7                               7.00  low       \n"
    assert lines[10] == "#13  S13                             13.00  low       \n"

"""news, search and info against the real catalog server with the sample catalog."""

from catalog_server import catalog, catalog_copy  # noqa: F401  (fixtures)


def news_row(rank, name, score, risk, text):
    return f"{rank:<4} {name:<30} {score:6.2f}  {risk:<8}  {text}\n"


NEWS_HEADER = "FernQuill 2025-06-02 · sample · 2025-06-02T06:00:00Z\n"
NEWS_ROWS = [
    news_row("#1", "Commit Message Coach", 92.4, "low",
             "Most installed this week across Codex and Claude"),
    news_row("#2", "Pytest 夹具助手", 87.15, "low", "本周实验课程中使用最多"),
    news_row("#3", "Release Notes Drafter", 74.5, "review",
             "Three new sources picked it up after the 2.0 release"),
    news_row("#4", "SQL Migration Reviewer for Po…", 66.0, "medium",
             "New checklist for large tables"),
    news_row("#5", "Dotfile Sync", 41.25, "blocked",
             "Sudden spike in installs from one new source"),
]


def api_env(server):
    return {"FERNQUILL_API_BASE": server.api}


def test_news_prints_the_ranking(fq, catalog):
    r = fq.run("news", env=api_env(catalog))
    assert (r.code, r.err) == (0, "")
    assert r.out == NEWS_HEADER + "".join(NEWS_ROWS)
    # The row text is byte-exact, including the two-space gaps and the shortened name.
    assert NEWS_ROWS[3] == ("#4   SQL Migration Reviewer for Po…  66.00  medium    "
                            "New checklist for large tables\n")


def test_news_limit_option(fq, catalog):
    env = api_env(catalog)
    for args, rows in [(["--limit", "2"], 2), (["-limit=1"], 1), (["--limit=0"], 0),
                       (["--limit", "-3"], 0), (["--limit", "99", "ignored"], 5)]:
        r = fq.run("news", *args, env=env)
        assert (r.code, r.out) == (0, NEWS_HEADER + "".join(NEWS_ROWS[:rows])), args


def test_news_option_errors(fq, catalog):
    usage = "Usage of news:\n  -limit int\n    \tnumber of entries (default 10)\n"
    r = fq.run("news", "--limit", "x", env=api_env(catalog))
    msg = 'invalid value "x" for flag -limit: parse error'
    assert (r.code, r.out) == (1, "")
    assert r.err == msg + "\n" + usage + "error: " + msg + "\n"
    r = fq.run("news", "--top", "3", env=api_env(catalog))
    msg = "flag provided but not defined: -top"
    assert (r.code, r.out, r.err) == (1, "", msg + "\n" + usage + "error: " + msg + "\n")
    r = fq.run("news", "--limit", "99999999999999999999", env=api_env(catalog))
    assert r.err.endswith("error: invalid value \"99999999999999999999\" for flag -limit: "
                          "value out of range\n")


def search_row(id_, name, type_, risk, text):
    return f"{id_:<18} {name:<30} {type_:<15} {risk:<8} {text}\n"


def test_search(fq, catalog):
    env = api_env(catalog)
    r = fq.run("search", "migration", env=env)
    assert (r.code, r.err) == (0, "")
    assert r.out == search_row("sql-migration-reviewer", "SQL Migration Reviewer for Po…",
                               "skill", "medium",
                               "Finds locking and data-loss risks in migrations")
    # Several arguments form one query; a zh-CN summary is shown, kept with its spaces.
    r = fq.run("search", "release", "notes", env=env)
    assert r.out == search_row("release-notes-drafter", "Release Notes Drafter", "skill",
                               "review", "  根据合并记录起草发布说明  ")
    r = fq.run("search", "夹具", env=env)
    assert r.out == search_row("pytest-fixture-helper", "Pytest 夹具助手", "skill", "low",
                               "把重复的测试准备整理成夹具")
    r = fq.run("search", "no such thing", env=env)
    assert (r.code, r.out) == (0, "No matching artifacts.\n")
    r = fq.run("search", env=env)
    assert (r.code, r.out, r.err) == (1, "", "error: search query is required\n")


INFO_REVIEW = """Release Notes Drafter (skill)
ID: release-notes-drafter
Rank: #3 · best #2 · score 74.50
Author: Mara Lindqvist
Source: https://github.com/fernquill-samples/release-notes-drafter
Commit: 0c9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d
License: MIT
Risk: review
Installable: true
Platforms: codex

  根据合并记录起草发布说明  

Why hot: Three new sources picked it up after the 2.0 release
- [medium] network-access: Script calls the GitHub API when the user runs it
- [low] reads-environment: 脚本读取 GITHUB_TOKEN 环境变量
"""

INFO_REFERENCE = """HTTP API Design Reference (reference)
ID: api-design-reference
Rank: 50+ · best #12 · score 12.50
Author: FernQuill Samples
Source: https://github.com/fernquill-samples/api-design-reference
Commit: 1234567890abcdef1234567890abcdef12345678
License: CC-BY-4.0
Risk: low
Installable: false
Platforms: 

Reference notes on naming, pagination and error bodies

Why hot: 
"""


def test_info(fq, catalog):
    env = api_env(catalog)
    r = fq.run("info", "release-notes-drafter", env=env)
    assert (r.code, r.out, r.err) == (0, INFO_REVIEW, "")
    r = fq.run("info", "api-design-reference", env=env)
    assert (r.code, r.out, r.err) == (0, INFO_REFERENCE, "")
    r = fq.run("info", "pytest-fixture-helper", env=env)
    assert "Platforms: codex, claude, workbuddy\n" in r.out
    assert r.out.startswith("Pytest 夹具助手 (skill)\n")


def test_info_failures_print_nothing(fq, catalog):
    env = api_env(catalog)
    r = fq.run("info", "missing-skill", env=env)
    assert (r.code, r.out, r.err) == (1, "", "error: FernQuill API: skill not found: missing-skill\n")
    for args in [(), ("a", "b")]:
        r = fq.run("info", *args, env=env)
        assert (r.code, r.out, r.err) == (1, "", "error: usage: fernquill info <id>\n")


def test_unreachable_catalog(fq):
    for args in [("news",), ("search", "x"), ("info", "x")]:
        r = fq.run(*args)
        assert (r.code, r.out) == (1, ""), args
        assert r.err.startswith("error: request failed: Get \"http://127.0.0.1:9/fernquill/api/v1/")
        assert r.err.endswith("\": dial tcp 127.0.0.1:9: connect: connection refused\n")

import json
import pathlib

import pytest

from solution.triage import classify, summarize

CASES = json.loads(
    (pathlib.Path(__file__).resolve().parents[1] / "scenario-packs" / "triage-basics" / "cases.json")
    .read_text(encoding="utf-8")
)


@pytest.mark.parametrize("case", CASES["lines"], ids=lambda c: c["id"])
def test_classify_scenarios(case):
    assert classify(case["line"]) == case["expected"]


def test_blank_lines_are_noise():
    assert classify("   ") == "noise"


def test_summary_counts_every_class():
    lines = [case["line"] for case in CASES["lines"]]
    assert summarize(lines) == CASES["summary"]

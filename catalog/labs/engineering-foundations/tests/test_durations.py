import json
import pathlib

import pytest

from solution.foundations import parse_duration

CASES = json.loads(
    (pathlib.Path(__file__).resolve().parents[1] / "scenario-packs" / "durations" / "cases.json")
    .read_text(encoding="utf-8")
)


@pytest.mark.parametrize("text,seconds", CASES["valid"])
def test_valid_durations(text, seconds):
    assert parse_duration(text) == pytest.approx(seconds)


@pytest.mark.parametrize("text", CASES["invalid"])
def test_invalid_durations(text):
    with pytest.raises(ValueError):
        parse_duration(text)

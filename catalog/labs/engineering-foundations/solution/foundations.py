"""Reference solution: strict duration parsing and a bounded backoff schedule."""

import re

_PART = re.compile(r"(\d+(?:\.\d+)?)(ms|h|m|s)")
_SCALE = {"h": 3600.0, "m": 60.0, "s": 1.0, "ms": 0.001}


def parse_duration(text: str) -> float:
    """Seconds in a text such as "1h2m3s" or "250ms"; ValueError on anything else."""
    if not isinstance(text, str) or not text:
        raise ValueError("empty duration")
    pos = 0
    total = 0.0
    for match in _PART.finditer(text):
        if match.start() != pos:
            raise ValueError(f"invalid duration {text!r}")
        total += float(match.group(1)) * _SCALE[match.group(2)]
        pos = match.end()
    if pos != len(text):
        raise ValueError(f"invalid duration {text!r}")
    return total


def backoff_delays(base: float, factor: float, attempts: int, cap: float):
    """The delay before each of `attempts` retries: base * factor**n, never above cap."""
    if base < 0 or factor < 1 or attempts < 0 or cap < 0:
        raise ValueError("invalid backoff parameters")
    return [min(cap, base * factor**n) for n in range(attempts)]

"""Reference solution: classify agent log lines and summarize a run."""

from collections import Counter

_LEVELS = ("error", "warning", "tool", "info")


def classify(line: str) -> str:
    """Returns "error", "warning", "tool", "info" or "noise" for one log line."""
    text = line.strip()
    if not text:
        return "noise"
    lowered = text.lower()
    if lowered.startswith(("error", "fatal")) or "traceback" in lowered:
        return "error"
    if lowered.startswith(("warn", "warning")):
        return "warning"
    if lowered.startswith("tool:") or lowered.startswith("calling tool"):
        return "tool"
    if lowered.startswith(("info", "step")):
        return "info"
    return "noise"


def summarize(lines):
    """Counts the classes of all lines; every class appears, noise included."""
    counts = Counter(classify(line) for line in lines)
    return {level: counts.get(level, 0) for level in _LEVELS + ("noise",)}

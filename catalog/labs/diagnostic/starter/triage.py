"""Your implementation: classify agent log lines and summarize a run."""


def classify(line: str) -> str:
    """Returns "error", "warning", "tool", "info" or "noise" for one log line."""
    raise NotImplementedError


def summarize(lines):
    """Counts the classes of all lines; every class appears, noise included."""
    raise NotImplementedError

"""Your implementation: strict duration parsing and a bounded backoff schedule."""


def parse_duration(text: str) -> float:
    """Seconds in a text such as "1h2m3s" or "250ms"; ValueError on anything else."""
    raise NotImplementedError


def backoff_delays(base: float, factor: float, attempts: int, cap: float):
    """The delay before each of `attempts` retries: base * factor**n, never above cap."""
    raise NotImplementedError

import pytest

from solution.foundations import backoff_delays


def test_schedule_grows_and_is_capped():
    assert backoff_delays(0.5, 2, 6, 5) == [0.5, 1, 2, 4, 5, 5]


def test_no_attempts_no_delays():
    assert backoff_delays(1, 2, 0, 10) == []


@pytest.mark.parametrize("args", [(-1, 2, 3, 10), (1, 0.5, 3, 10), (1, 2, -1, 10)])
def test_invalid_parameters(args):
    with pytest.raises(ValueError):
        backoff_delays(*args)

"""Template for shared fixtures. Copy the parts you need into the suite's conftest.py."""

import json

import pytest


@pytest.fixture
def settings_file(tmp_path):
    """A settings file in a fresh temporary directory, removed after the test."""
    path = tmp_path / "settings.json"
    path.write_text(json.dumps({"retries": 3, "timeout": 10}), encoding="utf-8")
    return path


@pytest.fixture
def clean_env(monkeypatch):
    """An environment without the variables that change the program's behaviour."""
    for name in ("APP_DEBUG", "APP_CONFIG"):
        monkeypatch.delenv(name, raising=False)
    return monkeypatch

"""The Debian package, the manual page and the bash completion, as a newcomer meets them."""

import os
import pathlib
import shutil
import subprocess

import pytest

from conftest import BUILD, ROOT


@pytest.fixture(scope="module")
def deb(tmp_path_factory):
    if shutil.which("cpack") is None or shutil.which("dpkg-shlibdeps") is None:
        pytest.skip("cpack and dpkg-dev are needed to build the package")
    out = tmp_path_factory.mktemp("deb")
    subprocess.run(["cpack", "-G", "DEB", "-B", str(out)], cwd=BUILD, check=True,
                   capture_output=True)
    debs = list(out.glob("fernquill_*.deb"))
    assert len(debs) == 1
    return debs[0]


def test_package_installs_and_runs(deb, tmp_path):
    info = subprocess.run(["dpkg-deb", "-f", str(deb), "Depends"], capture_output=True,
                          text=True, check=True).stdout
    root = tmp_path / "root"
    subprocess.run(["dpkg", "-x", str(deb), str(root)], check=True)
    binary = root / "usr" / "bin" / "fernquill"
    # Every shared library the program links has its package among the dependencies.
    dynamic = subprocess.run(["readelf", "-d", str(binary)], capture_output=True, text=True,
                             check=True).stdout
    needed = [line.split("[")[1].rstrip("]") for line in dynamic.splitlines()
              if "(NEEDED)" in line]
    assert any(lib.startswith("libsqlite3") for lib in needed)
    for lib in needed:
        owner = subprocess.run(["dpkg", "-S", lib], capture_output=True, text=True)
        packages = {entry.split(":")[0] for entry in owner.stdout.splitlines()}
        assert any(p in info for p in packages), (lib, packages, info)
    env = {"HOME": str(tmp_path), "PATH": os.environ["PATH"]}
    r = subprocess.run([str(binary), "version"], capture_output=True, text=True, env=env)
    assert (r.returncode, r.stdout) == (0, "fernquill 0.2.0\n")
    assert (root / "usr/share/man/man1/fernquill.1").exists()
    assert (root / "usr/share/bash-completion/completions/fernquill").exists()
    assert (root / "usr/share/zsh/vendor-completions/_fernquill").exists()
    for installed in ("usr/bin/fernquill-catalog", "usr/share/man/man1/fernquill-catalog.1",
                      "usr/share/bash-completion/completions/fernquill-catalog",
                      "usr/share/zsh/vendor-completions/_fernquill-catalog"):
        assert (root / installed).exists(), installed


def test_manual_page_renders():
    r = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z",
                        str(ROOT / "docs/man/fernquill.1")], capture_output=True, text=True)
    assert r.returncode == 0 and r.stderr == ""


def complete(words):
    script = (f"source {ROOT / 'completions/fernquill.bash'}\n"
              f"COMP_WORDS=({words}); COMP_CWORD=$((${{#COMP_WORDS[@]}}-1))\n"
              "_fernquill; printf '%s\\n' \"${COMPREPLY[@]}\"")
    r = subprocess.run(["bash", "-c", script], capture_output=True, text=True, check=True)
    return r.stdout.split()


def test_bash_completion_knows_the_command_words():
    assert complete("fernquill ro") == ["roots"]
    assert set(complete("fernquill re")) == {"remove", "restore"}
    assert complete("fernquill --state-dir /tmp la") == ["lab"]
    assert complete("fernquill install x --target w") == ["workbuddy"]
    assert complete("fernquill lab run diagnostic --p") == ["--python"]
    assert complete("fernquill trash purge --") == ["--all", "--confirm"]
    assert "engineering-foundations" in complete("fernquill lab init eng")

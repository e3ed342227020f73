#!/usr/bin/env bash
# The main job: builds FernQuill and takes it through a short tour in a throw-away home
# directory, so nothing of the user's own agents or state is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DFERNQUILL_TESTS=OFF

demo=$(mktemp -d)
trap 'rm -rf "$demo"' EXIT
export HOME="$demo/home"
mkdir -p "$HOME"
cd "$demo"
fq="$root/build/fernquill"

step() { printf '\n$ fernquill %s\n' "$*"; "$fq" "$@"; }

step
step version
printf '\nState directory created at %s:\n' "$HOME/.config/FernQuill"
ls -la "$HOME/.config/FernQuill"

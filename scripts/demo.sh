#!/usr/bin/env bash
# The main job: builds FernQuill and takes it through a short tour in a throw-away home
# directory, so nothing of the user's own agents or state is touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh
bash scripts/build.sh build -DFERNQUILL_TESTS=OFF

demo=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$demo"
}
trap cleanup EXIT
export HOME="$demo/home"
mkdir -p "$HOME"
cd "$demo"
fq="$root/build/fernquill"

step() { printf '\n$ fernquill %s\n' "$*"; "$fq" "$@"; }

step
step version
printf '\nState directory created at %s:\n' "$HOME/.config/FernQuill"
ls -la "$HOME/.config/FernQuill"

# The local catalog server with the sample catalog of the repository, on a free loopback port.
port_file="$demo/catalog.port"
"$root/build/fernquill-catalog" --root "$root/catalog" --port 0 --port-file "$port_file" \
  >"$demo/catalog.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 100); do
  [ -s "$port_file" ] && break
  kill -0 "$server_pid" 2>/dev/null || { cat "$demo/catalog.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$port_file" ] || { echo "demo: the catalog server did not start" >&2; exit 1; }
export FERNQUILL_API_BASE="http://127.0.0.1:$(cat "$port_file")/fernquill/api/v1"
printf '\nCatalog server: %s\n' "$(cat "$demo/catalog.log")"

step news
step news --limit 3
step search migration
step search 夹具
step info release-notes-drafter
step info api-design-reference

# Install into every agent's user root, look at the inventory, edit, rescan, remove, restore.
step doctor
step install commit-message-coach pytest-fixture-helper --target all
step install release-notes-drafter --accept-review-risk
step install dotfile-sync || true
step list
echo "# a local note" >> "$HOME/.codex/skills/commit-message-coach/SKILL.md"
step scan
step list
step remove commit-message-coach --target codex --yes </dev/null
op=$("$fq" trash list | grep '^remove-' | tail -n 1)
step trash list
step restore "$op"
step update --all --force --accept-review-risk
step list

# An official lab: initialize, run its pytest suite with Debian's Python, verify, export.
step lab init diagnostic
step lab run diagnostic --python /usr/bin/python3
step lab verify diagnostic
step portfolio export
printf '\nPortfolio README:\n'
cat "$demo/fernquill-portfolio/README.md"

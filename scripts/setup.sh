#!/usr/bin/env bash
# Installs every Debian package that building, running and testing FernQuill needs.
# Safe to run again: packages already present are not touched.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git clang-14 libclang-rt-14-dev clang-format
  libsqlite3-dev libcurl4-openssl-dev libzip-dev libssl-dev libexpat1-dev
  nlohmann-json3-dev libutf8proc-dev libgtest-dev libcpp-httplib-dev
  python3 python3-pytest python3-venv zip unzip sqlite3 curl util-linux ca-certificates
  dpkg-dev file man-db
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" </dev/null
fi

#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
packages=(g++ make cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libicu-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev
    libsodium-dev python3-aiosmtpd python3-cryptography xvfb xauth
    clang clang-format libclang-rt-14-dev postgresql-15 libpq-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"

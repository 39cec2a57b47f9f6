#!/usr/bin/env bash
# Pictures of the windows of the user guide (main, filter, users, orders, products, lookup editors, file mapping,
# import, general e-mail, statistics, first start, preferences), taken on an Xvfb display.
# Usage: tools/screenshots.sh [--pg CONNINFO] [BUILD_DIR]   (default build-screenshots; configured and built when
# needed). With --pg the same windows are taken on the empty PostgreSQL database CONNINFO names, with the Tools
# menu's server tooltip, into BUILD_DIR/screenshots-pg; the guide's pictures stay those of SQLite.
set -euo pipefail
cd "$(dirname "$0")/.."
conninfo=
if [ "${1:-}" = --pg ]; then
    conninfo=${2:?--pg needs a connection string}
    shift 2
fi
build=${1:-build-screenshots}

command -v xvfb-run >/dev/null && command -v xauth >/dev/null || tools/deps.sh
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target velmora-bench

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
out=resources/screenshots
seed=(--dir "$data" --users 40 --orders 120)
if [ -n "$conninfo" ]; then
    out=$build/screenshots-pg
    seed+=(--pg "$conninfo")
fi
"$build/velmora-bench" seed "${seed[@]}"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/velmora-bench" screenshots --dir "$data" --out "$out"

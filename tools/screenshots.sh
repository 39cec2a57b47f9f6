#!/usr/bin/env bash
# Pictures of the windows of the user guide (main, filter, users, orders, products, lookup editors, file mapping,
# import, general e-mail, first start, preferences), taken on an Xvfb display.
# Usage: tools/screenshots.sh [BUILD_DIR]   (default build-screenshots; configured and built when needed)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-screenshots}

command -v xvfb-run >/dev/null && command -v xauth >/dev/null || tools/deps.sh
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target velmora-bench

data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
"$build/velmora-bench" seed --dir "$data" --users 40 --orders 120
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$build/velmora-bench" screenshots --dir "$data" --out resources/screenshots

#!/usr/bin/env bash
# Result grid benchmark (run it as scripts/bench grid_model): a million-row
# result set, scrolled and sorted in the grid on the offscreen platform.
# An optional argument sets the row count.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
build_dir=${PELMAR_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$root_dir/$build_dir" ;; esac
cmake --build "$build_dir" --target bench_grid_model >/dev/null
QT_QPA_PLATFORM=offscreen "$build_dir/bench/bench_grid_model" "$@"

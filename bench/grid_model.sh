#!/usr/bin/env bash
# Result grid benchmark (run it as scripts/bench grid_model): a million-row
# result set, scrolled and sorted in the grid on the offscreen platform.
# An optional argument sets the row count.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_grid_model "" "$@"

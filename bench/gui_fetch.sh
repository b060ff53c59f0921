#!/usr/bin/env bash
# Window fetch benchmark (run it as scripts/bench gui_fetch): 1,000,000 rows
# run in an editor tab of the real main window, against the bare client
# library, quiet and with a CPU hog. Extra arguments pick providers
# (postgresql mysql sqlite) and the mode (quiet loaded).
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_gui_fetch "postgresql mariadb" "$@"

#!/usr/bin/env bash
# Script benchmark (run it as scripts/bench script): 1,000 small inserts on
# PostgreSQL as one script against F9 on each statement.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_script "postgresql" "$@"

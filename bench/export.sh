#!/usr/bin/env bash
# Export benchmark (run it as scripts/bench export): exports of a
# 1,000,000-row result against psql --csv writing the same rows.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_export "postgresql" "$@"

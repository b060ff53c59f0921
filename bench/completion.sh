#!/usr/bin/env bash
# Completion benchmark (run it as scripts/bench completion): from a key in
# the editor to the completion list, on PostgreSQL with 10,000 tables.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_completion "postgresql" "$@"

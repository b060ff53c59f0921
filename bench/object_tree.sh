#!/usr/bin/env bash
# Object tree benchmark (run it as scripts/bench object_tree): loading and
# filtering the tree of a PostgreSQL database with 10,000 and 100,000 tables.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_object_tree "postgresql" "$@"

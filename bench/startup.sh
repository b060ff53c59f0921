#!/usr/bin/env bash
# Start-up benchmark (run it as scripts/bench startup): a fresh process to a
# main window that takes keys, with an empty data folder, 200 connections and
# a history of 1,000,000 statements; the history window on that history.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_startup "" "$@"

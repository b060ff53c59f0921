#!/usr/bin/env bash
# Fetch benchmark (run it as scripts/bench fetch): 1,000,000 rows through the
# data-access layer and through the bare client libraries. Extra arguments
# pick providers: postgresql mysql sqlite odbc odbc_helper.
set -euo pipefail
source "$(dirname "$0")/servers.sh"
bench_run bench_fetch "postgresql mariadb odbc" "$@"

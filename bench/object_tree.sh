#!/usr/bin/env bash
# Object tree benchmark (run it as scripts/bench object_tree): starts the servers it
# needs on 127.0.0.1 with temporary data, runs build/bench/bench_object_tree, stops
# them again. Extra arguments pick providers: postgresql mysql sqlite.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
build_dir=${PELMAR_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$root_dir/$build_dir" ;; esac
cmake --build "$build_dir" --target bench_object_tree >/dev/null

PELMAR_TEST_ROOT=$(mktemp -d /tmp/pelmar-bench.XXXXXX)
chmod 755 "$PELMAR_TEST_ROOT"
export PELMAR_TEST_ROOT

started=()
cleanup() {
  local rc=$? i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    "${started[i]}_stop" || true
  done
  rm -rf "$PELMAR_TEST_ROOT"
  exit $rc
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Servers the providers need (MariaDB once bench/fetch_mysql.h exists).
servers=(postgresql)
# (the window benchmark needs PostgreSQL only)
for name in "${servers[@]}"; do
  [ -f "scripts/servers/$name.sh" ] || continue
  # shellcheck source=/dev/null
  source "scripts/servers/$name.sh"
  "${name}_start"
  started+=("$name")
done

"$build_dir/bench/bench_object_tree" "$@"

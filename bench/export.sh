#!/usr/bin/env bash
# Export benchmark (run it as scripts/bench export): starts the PostgreSQL
# server on 127.0.0.1 with temporary data, runs build/bench/bench_export,
# stops it again.
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
build_dir=${PELMAR_BUILD_DIR:-build}
case "$build_dir" in /*) ;; *) build_dir="$root_dir/$build_dir" ;; esac
cmake --build "$build_dir" --target bench_export >/dev/null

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

servers=(postgresql)
for name in "${servers[@]}"; do
  [ -f "scripts/servers/$name.sh" ] || continue
  # shellcheck source=/dev/null
  source "scripts/servers/$name.sh"
  "${name}_start"
  started+=("$name")
done

"$build_dir/bench/bench_export" "$@"

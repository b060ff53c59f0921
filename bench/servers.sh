# Shared part of the benchmark scripts (sourced): builds one benchmark
# program, starts the named test servers on 127.0.0.1 with temporary data,
# runs the program and stops the servers again, also on failure.
#   bench_run PROGRAM "SERVER..." [ARGS...]
bench_run() {
  local program=$1 servers=$2
  shift 2
  cd "$(dirname "${BASH_SOURCE[0]}")/.."
  local root_dir build_dir
  root_dir=$(pwd)
  build_dir=${PELMAR_BUILD_DIR:-build}
  case "$build_dir" in /*) ;; *) build_dir="$root_dir/$build_dir" ;; esac
  cmake --build "$build_dir" --target "$program" >/dev/null

  PELMAR_TEST_ROOT=$(mktemp -d /tmp/pelmar-bench.XXXXXX)
  chmod 755 "$PELMAR_TEST_ROOT"
  export PELMAR_TEST_ROOT

  _bench_started=()
  _bench_cleanup() {
    local rc=$? i
    for ((i = ${#_bench_started[@]} - 1; i >= 0; i--)); do
      "${_bench_started[i]}_stop" || true
    done
    rm -rf "$PELMAR_TEST_ROOT"
    exit $rc
  }
  trap _bench_cleanup EXIT
  trap 'exit 130' INT TERM

  local name
  for name in $servers; do
    # shellcheck source=/dev/null
    source "scripts/servers/$name.sh"
    "${name}_start"
    _bench_started+=("$name")
  done

  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bench/$program" "$@"
}

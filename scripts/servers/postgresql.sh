# Private PostgreSQL server for tests and benchmarks: initdb on a fresh folder
# under $PELMAR_TEST_ROOT, run as the postgres user (the server refuses root),
# listening on 127.0.0.1 only (port 55432 unless PELMAR_PG_PORT is set, the
# next free one if taken), password (scram) authentication over TCP for a
# test user with a random password. Exports PELMAR_PG_HOST/PORT/USER/PASSWORD/DB.
# Sourced by scripts/test and bench scripts; defines postgresql_start/_stop.

PELMAR_PG_BIN=${PELMAR_PG_BIN:-/usr/lib/postgresql/15/bin}

_pg_as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

postgresql_start() {
  local root="${PELMAR_TEST_ROOT:?PELMAR_TEST_ROOT must be set}/postgresql"
  local port="${PELMAR_PG_PORT:-55432}"
  rm -rf "$root"
  mkdir -p "$root"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$root"
  chmod 700 "$root"

  local tries=0
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 1))
    tries=$((tries + 1))
    if [ $tries -gt 20 ]; then
      echo "postgresql: no free port near ${PELMAR_PG_PORT:-55432}" >&2
      return 1
    fi
  done

  local password
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  # The superuser logs in over the Unix socket in the data folder only;
  # TCP needs the test user's password.
  _pg_as_postgres "$PELMAR_PG_BIN/initdb" -D "$root/data" -U postgres -E UTF8 --locale=C.UTF-8 \
    --auth-local=trust --auth-host=scram-sha-256 >"$root/initdb.log" 2>&1 || {
    cat "$root/initdb.log" >&2
    return 1
  }
  _pg_as_postgres "$PELMAR_PG_BIN/pg_ctl" -D "$root/data" -l "$root/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $root -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
    start >/dev/null || {
    cat "$root/server.log" >&2
    return 1
  }
  _pg_as_postgres "$PELMAR_PG_BIN/psql" -h "$root" -p "$port" -U postgres -d postgres -v ON_ERROR_STOP=1 -q <<SQL || return 1
create role pelmar login password '$password';
create database pelmar_test owner pelmar;
SQL
  export PELMAR_PG_HOST=127.0.0.1
  export PELMAR_PG_PORT=$port
  export PELMAR_PG_USER=pelmar
  export PELMAR_PG_PASSWORD=$password
  export PELMAR_PG_DB=pelmar_test
  export PELMAR_PG_SOCKET_DIR=$root
  PELMAR_PG_DATA="$root/data"
}

postgresql_stop() {
  [ -n "${PELMAR_PG_DATA:-}" ] || return 0
  _pg_as_postgres "$PELMAR_PG_BIN/pg_ctl" -D "$PELMAR_PG_DATA" -m fast -w stop >/dev/null 2>&1 || true
  PELMAR_PG_DATA=
}

# Private MariaDB server for tests and benchmarks: a fresh datadir under
# $PELMAR_TEST_ROOT, listening on 127.0.0.1 only (port 53306 unless
# PELMAR_MYSQL_PORT is already set) with its own socket, and a test user with a
# random password. Exports PELMAR_MYSQL_HOST/PORT/USER/PASSWORD/DB and
# PELMAR_MYSQL_SOCKET (for administration as root over the socket).
# Sourced by scripts/test and bench scripts; defines mariadb_start/mariadb_stop.

mariadb_start() {
  local root="${PELMAR_TEST_ROOT:?PELMAR_TEST_ROOT must be set}/mariadb"
  local port="${PELMAR_MYSQL_PORT:-53306}"
  local datadir="$root/data"
  local sock="$root/mysqld.sock"
  rm -rf "$root"
  mkdir -p "$datadir"

  # Another run on this machine may hold the port: take the next free one.
  local tries=0
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 1))
    tries=$((tries + 1))
    if [ $tries -gt 20 ]; then
      echo "mariadb: no free port near ${PELMAR_MYSQL_PORT:-53306}" >&2
      return 1
    fi
  done

  # We run as root; the server may run as root when told so explicitly.
  mariadb-install-db --no-defaults --datadir="$datadir" --user=root \
    --auth-root-authentication-method=socket --skip-test-db \
    --skip-name-resolve >"$root/install.log" 2>&1 || {
    cat "$root/install.log" >&2
    return 1
  }

  mariadbd --no-defaults --user=root --datadir="$datadir" \
    --port="$port" --bind-address=127.0.0.1 --socket="$sock" \
    --pid-file="$root/mysqld.pid" --log-error="$root/error.log" \
    --skip-name-resolve --skip-log-bin --innodb-buffer-pool-size=256M \
    --innodb-flush-log-at-trx-commit=2 --max-connections=200 \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    >/dev/null 2>&1 &
  MARIADB_PID=$!

  local i
  for i in $(seq 1 100); do
    if mariadb --no-defaults --socket="$sock" -uroot -e 'select 1' >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$MARIADB_PID" 2>/dev/null; then
      echo "mariadb: server did not start" >&2
      cat "$root/error.log" >&2
      return 1
    fi
    sleep 0.2
  done

  local password
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  # The test user may create databases named pelmar* (one per test) and
  # kill sessions (the kill tests).
  local host
  {
    echo "create database pelmar_test;"
    for host in 127.0.0.1 localhost; do
      printf "create user 'pelmar'@'%s' identified by '%s';\n" "$host" "$password"
      printf "grant all on \`pelmar%%\`.* to 'pelmar'@'%s';\n" "$host"
      printf "grant process, connection admin on *.* to 'pelmar'@'%s';\n" "$host"
    done
  } | mariadb --no-defaults --socket="$sock" -uroot || return 1

  export PELMAR_MYSQL_HOST=127.0.0.1
  export PELMAR_MYSQL_PORT="$port"
  export PELMAR_MYSQL_USER=pelmar
  export PELMAR_MYSQL_PASSWORD="$password"
  export PELMAR_MYSQL_DB=pelmar_test
  export PELMAR_MYSQL_SOCKET="$sock"
  export MARIADB_PID
}

mariadb_stop() {
  local root="${PELMAR_TEST_ROOT:?}/mariadb"
  local pid="${MARIADB_PID:-}"
  if [ -z "$pid" ] && [ -f "$root/mysqld.pid" ]; then
    pid=$(cat "$root/mysqld.pid")
  fi
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  local i
  for i in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  unset MARIADB_PID
}

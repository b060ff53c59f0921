# Private unixODBC configuration for tests and benchmarks: temporary
# odbcinst.ini and odbc.ini under $PELMAR_TEST_ROOT/odbc, made the ones unixODBC
# reads through ODBCSYSINI/ODBCINSTINI/ODBCINI. Drivers from Debian packages:
#   "Pelmar SQLite3"     libsqliteodbc   (DSN pelmar_sqlite on a temporary file)
#   "Pelmar PostgreSQL"  odbc-postgresql (DSN pelmar_pg, the private PostgreSQL)
#   "Pelmar MDBTools"    odbc-mdbtools   (no DSN: Access files are opened by path)
# scripts/test starts servers in name order, so PostgreSQL is not up yet here:
# the DSN holds the host, port and database the PostgreSQL script uses, and a
# test adds its user and password (and may override the port) in the
# connection string: "DSN=pelmar_pg;Port=...;UID=...;PWD=...". psqlODBC reads a
# whole result into memory unless UseDeclareFetch is on: the DSN turns it on.
# Exports PELMAR_ODBC_SQLITE_DSN, PELMAR_ODBC_SQLITE_FILE, PELMAR_ODBC_PG_DSN,
# PELMAR_ODBC_MDB_DRIVER and PELMAR_ACCESS_MDB (the read-only Access test file
# in ../shared/fixtures/access beside the repository; tests copy it first).
# Sourced by scripts/test; defines odbc_start/odbc_stop.

_odbc_repo_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

odbc_driver_dir() {
  local d
  for d in /usr/lib/x86_64-linux-gnu/odbc /usr/lib/aarch64-linux-gnu/odbc /usr/lib/odbc; do
    if [ -e "$d/psqlodbcw.so" ] || [ -e "$d/libsqlite3odbc.so" ]; then
      echo "$d"
      return 0
    fi
  done
  echo /usr/lib/x86_64-linux-gnu/odbc
}

odbc_start() {
  local root="${PELMAR_TEST_ROOT:?PELMAR_TEST_ROOT must be set}/odbc"
  local drivers
  drivers=$(odbc_driver_dir)
  rm -rf "$root"
  mkdir -p "$root"

  cat >"$root/odbcinst.ini" <<INI
[Pelmar SQLite3]
Description=SQLite3 ODBC driver
Driver=$drivers/libsqlite3odbc.so
UsageCount=1

[Pelmar PostgreSQL]
Description=PostgreSQL ODBC driver (Unicode)
Driver=$drivers/psqlodbcw.so
UsageCount=1

[Pelmar MDBTools]
Description=MDB Tools ODBC driver (Access files, read-only)
Driver=$drivers/libmdbodbc.so
FileUsage=1
UsageCount=1
INI

  cat >"$root/odbc.ini" <<INI
[pelmar_sqlite]
Driver=Pelmar SQLite3
Database=$root/sqlite-odbc.db
Timeout=2000

[pelmar_pg]
Driver=Pelmar PostgreSQL
Servername=127.0.0.1
Port=${PELMAR_PG_PORT:-55432}
Database=${PELMAR_PG_DB:-pelmar_test}
SSLmode=disable
# Stream results through a cursor in blocks instead of reading them whole,
# and report booleans as SQL_BIT.
UseDeclareFetch=1
Fetch=1000
BoolsAsChar=0
INI

  export ODBCSYSINI="$root"
  export ODBCINSTINI=odbcinst.ini
  export ODBCINI="$root/odbc.ini"
  export PELMAR_ODBC_SQLITE_DSN=pelmar_sqlite
  export PELMAR_ODBC_SQLITE_FILE="$root/sqlite-odbc.db"
  export PELMAR_ODBC_PG_DSN=pelmar_pg
  export PELMAR_ODBC_MDB_DRIVER="Pelmar MDBTools"
  local mdb="$_odbc_repo_dir/../shared/fixtures/access/test.mdb"
  if [ -f "$mdb" ]; then
    PELMAR_ACCESS_MDB=$(cd "$(dirname "$mdb")" && pwd)/test.mdb
    export PELMAR_ACCESS_MDB
  fi
}

odbc_stop() {
  unset ODBCSYSINI ODBCINSTINI ODBCINI
  unset PELMAR_ODBC_SQLITE_DSN PELMAR_ODBC_SQLITE_FILE PELMAR_ODBC_PG_DSN PELMAR_ODBC_MDB_DRIVER PELMAR_ACCESS_MDB
}

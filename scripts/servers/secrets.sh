# Private Secret Service for the secret-store tests (sourced by scripts/test).
#
# secrets_start runs a D-Bus session bus of its own (dbus-daemon, without
# service activation) and gnome-keyring-daemon with only its secrets
# component on that bus, with a login keyring created and unlocked by a
# throw-away password; its home, runtime and data folders are under
# $PELMAR_TEST_ROOT/secrets. It works as root without a desktop or X.
# It exports:
#   PELMAR_TEST_SECRETS_BUS    the bus address of that Secret Service
#   or PELMAR_TEST_SECRETS_SKIP  why there is none
# It never sets DBUS_SESSION_BUS_ADDRESS: every other test runs without a
# Secret Service (scripts/test also clears the desktop's own), and only the
# secret-store tests point DBUS_SESSION_BUS_ADDRESS at this bus.
# secrets_stop stops the keyring daemon and the bus.

_secrets_bus_pid=""
_secrets_keyring_pid=""

_secrets_wait_for_service() {
  local i
  for ((i = 0; i < 100; i++)); do
    if dbus-send --bus="$PELMAR_TEST_SECRETS_BUS" --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

secrets_start() {
  unset PELMAR_TEST_SECRETS_BUS PELMAR_TEST_SECRETS_SKIP
  local cmd
  for cmd in dbus-daemon dbus-send gnome-keyring-daemon; do
    if ! command -v "$cmd" >/dev/null; then
      export PELMAR_TEST_SECRETS_SKIP="no Secret Service for the tests: $cmd is missing (scripts/deps installs it)"
      echo "$PELMAR_TEST_SECRETS_SKIP" >&2
      return 0
    fi
  done
  local dir="$PELMAR_TEST_ROOT/secrets"
  mkdir -m 700 -p "$dir" "$dir/home" "$dir/runtime" "$dir/data" "$dir/config"
  # A session bus that starts nothing on demand: only the daemon below
  # answers as org.freedesktop.secrets.
  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  local out
  out=$(dbus-daemon --config-file="$dir/bus.conf" --fork --print-address=1 --print-pid=1)
  PELMAR_TEST_SECRETS_BUS=$(printf '%s\n' "$out" | sed -n 1p)
  _secrets_bus_pid=$(printf '%s\n' "$out" | sed -n 2p)
  export PELMAR_TEST_SECRETS_BUS

  head -c 24 /dev/urandom | base64 | tr -d '/+=\n' >"$dir/password"
  HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" \
    DBUS_SESSION_BUS_ADDRESS="$PELMAR_TEST_SECRETS_BUS" DISPLAY="" \
    gnome-keyring-daemon --foreground --unlock --components=secrets --control-directory="$dir/runtime/keyring" \
    <"$dir/password" >"$dir/keyring.log" 2>&1 &
  _secrets_keyring_pid=$!
  if ! _secrets_wait_for_service; then
    cat "$dir/keyring.log" >&2 || true
    secrets_stop
    export PELMAR_TEST_SECRETS_SKIP="no Secret Service for the tests: gnome-keyring-daemon did not start"
    echo "$PELMAR_TEST_SECRETS_SKIP" >&2
    unset PELMAR_TEST_SECRETS_BUS
  fi
}

secrets_stop() {
  if [ -n "$_secrets_keyring_pid" ]; then
    kill "$_secrets_keyring_pid" 2>/dev/null || true
    wait "$_secrets_keyring_pid" 2>/dev/null || true
    _secrets_keyring_pid=""
  fi
  if [ -n "$_secrets_bus_pid" ]; then
    kill "$_secrets_bus_pid" 2>/dev/null || true
    _secrets_bus_pid=""
  fi
}

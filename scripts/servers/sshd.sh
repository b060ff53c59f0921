# Private OpenSSH server for the SSH tunnel tests (sourced by scripts/test).
#
# sshd_start runs /usr/sbin/sshd on 127.0.0.1 (port 52222, or the next free
# one) with a temporary host key, its own authorized_keys file and TCP
# forwarding allowed, makes the test keys (ssh-keygen, converted to .ppk with
# puttygen) and, when the run may create users, a test user with a password.
# It exports:
#   PELMAR_SSH_HOST, PELMAR_SSH_PORT     where the server listens
#   PELMAR_SSH_USER                      login for the key tests
#   PELMAR_SSH_PASSWORD_USER, PELMAR_SSH_PASSWORD
#                                        password login (a user made for the run),
#   or PELMAR_SSH_PASSWORD_SKIP          why password login cannot be tested
#   PELMAR_SSH_KEYDIR                    the key files (names below)
#   PELMAR_SSH_KEY_PASSPHRASE            pass phrase of the *_pass keys
#   PELMAR_SSH_HOST_KEY_PUB              the server's public host key
#   PELMAR_SSH_AUTHORIZED_KEYS           the server's authorized_keys file
# Key files in PELMAR_SSH_KEYDIR, all of them authorized except stranger:
#   openssh_{rsa,ecdsa256,ecdsa384,ecdsa521,ed25519}[_pass]
#   pem_rsa, pem_ecdsa256_pass, pkcs8_rsa_pass
#   ppk{2,3}_{rsa,ecdsa256,ecdsa384,ecdsa521,ed25519}[_pass].ppk
#   stranger_ed25519
# sshd_stop stops the server and removes the test user.

_sshd_pid=""
_sshd_user_created=""

# Users left behind by runs that were killed: their test root is gone.
_sshd_remove_stale_users() {
  local name gecos root
  while IFS=: read -r name _ _ _ gecos _; do
    case "$gecos" in
      "pelmar test "*)
        root=${gecos#pelmar test }
        if [ ! -d "$root" ]; then userdel "$name" 2>/dev/null || true; fi
        ;;
    esac
  done </etc/passwd
}

_sshd_make_user() {
  PELMAR_SSH_PASSWORD_SKIP=""
  if [ "$(id -u)" -ne 0 ] || ! command -v useradd >/dev/null || ! command -v chpasswd >/dev/null; then
    PELMAR_SSH_PASSWORD_SKIP="password login not tested: this run may not create users (needs root, useradd, chpasswd)"
    return 0
  fi
  _sshd_remove_stale_users
  local user="pelmarssh$$"
  local password
  password="Pw-$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
  if ! useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    --comment "pelmar test $PELMAR_TEST_ROOT" "$user" 2>/dev/null; then
    PELMAR_SSH_PASSWORD_SKIP="password login not tested: useradd failed in this run"
    return 0
  fi
  _sshd_user_created=$user
  if ! echo "$user:$password" | chpasswd 2>/dev/null; then
    PELMAR_SSH_PASSWORD_SKIP="password login not tested: chpasswd failed in this run"
    return 0
  fi
  PELMAR_SSH_PASSWORD_USER=$user
  PELMAR_SSH_PASSWORD=$password
}

_sshd_make_keys() {
  local keys=$1 phrase_file=$2
  local t v
  ssh-keygen -q -t rsa -b 2048 -N '' -C rsa -f "$keys/openssh_rsa"
  ssh-keygen -q -t ecdsa -b 256 -N '' -C ecdsa256 -f "$keys/openssh_ecdsa256"
  ssh-keygen -q -t ecdsa -b 384 -N '' -C ecdsa384 -f "$keys/openssh_ecdsa384"
  ssh-keygen -q -t ecdsa -b 521 -N '' -C ecdsa521 -f "$keys/openssh_ecdsa521"
  ssh-keygen -q -t ed25519 -N '' -C ed25519 -f "$keys/openssh_ed25519"
  ssh-keygen -q -t ed25519 -N '' -C stranger -f "$keys/stranger_ed25519"
  for t in rsa ecdsa256 ecdsa384 ecdsa521 ed25519; do
    cp "$keys/openssh_$t" "$keys/openssh_${t}_pass"
    ssh-keygen -q -p -N "$PELMAR_SSH_KEY_PASSPHRASE" -f "$keys/openssh_${t}_pass" >/dev/null
    for v in 2 3; do
      puttygen "$keys/openssh_$t" -O private --ppk-param "version=$v" -o "$keys/ppk${v}_$t.ppk"
      puttygen "$keys/openssh_$t" -O private --ppk-param "version=$v" \
        --new-passphrase "$phrase_file" -o "$keys/ppk${v}_${t}_pass.ppk"
    done
  done
  cp "$keys/openssh_rsa" "$keys/pem_rsa"
  ssh-keygen -q -p -N '' -m PEM -f "$keys/pem_rsa" >/dev/null
  cp "$keys/openssh_ecdsa256" "$keys/pem_ecdsa256_pass"
  ssh-keygen -q -p -N "$PELMAR_SSH_KEY_PASSPHRASE" -m PEM -f "$keys/pem_ecdsa256_pass" >/dev/null
  cp "$keys/openssh_rsa" "$keys/pkcs8_rsa_pass"
  ssh-keygen -q -p -N "$PELMAR_SSH_KEY_PASSPHRASE" -m PKCS8 -f "$keys/pkcs8_rsa_pass" >/dev/null
  chmod 600 "$keys"/*
}

# Writes an sshd configuration for port $2 into folder $1 (host key,
# authorized_keys and pid file in that folder). Tests that need a server of
# their own (to kill it) write the same settings.
_sshd_write_config() {
  local dir=$1 port=$2
  cat >"$dir/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $dir/host_ed25519
PidFile $dir/sshd.pid
AuthorizedKeysFile $PELMAR_SSH_AUTHORIZED_KEYS
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
PermitRootLogin prohibit-password
AllowTcpForwarding yes
PermitOpen any
AllowAgentForwarding no
X11Forwarding no
PermitTTY no
StrictModes no
MaxStartups 100:30:200
# Frequent key re-exchange, so large transfers through the tunnel cross it.
RekeyLimit 4M
LogLevel VERBOSE
EOF
}

_sshd_port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

sshd_start() {
  local dir="$PELMAR_TEST_ROOT/sshd"
  rm -rf "$dir"
  mkdir -p "$dir/keys"
  chmod 755 "$dir"
  export PELMAR_SSH_KEY_PASSPHRASE="pelmar ssh phrase"
  printf '%s' "$PELMAR_SSH_KEY_PASSPHRASE" >"$dir/passphrase"
  _sshd_make_keys "$dir/keys" "$dir/passphrase"
  export PELMAR_SSH_AUTHORIZED_KEYS="$dir/authorized_keys"
  cat "$dir"/keys/openssh_{rsa,ecdsa256,ecdsa384,ecdsa521,ed25519}.pub >"$PELMAR_SSH_AUTHORIZED_KEYS"
  chmod 644 "$PELMAR_SSH_AUTHORIZED_KEYS"
  ssh-keygen -q -t ed25519 -N '' -C pelmar-test-host -f "$dir/host_ed25519"
  _sshd_make_user

  # sshd wants its privilege separation folder.
  if [ "$(id -u)" -eq 0 ]; then mkdir -p -m 0755 /run/sshd; fi

  local port=52222 tries=0 i
  while :; do
    if _sshd_port_free "$port"; then
      _sshd_write_config "$dir" "$port"
      : >"$dir/sshd.log"
      /usr/sbin/sshd -D -f "$dir/sshd_config" -E "$dir/sshd.log" &
      _sshd_pid=$!
      for i in $(seq 100); do
        if grep -q "Server listening on 127.0.0.1 port $port" "$dir/sshd.log"; then break 2; fi
        if ! kill -0 "$_sshd_pid" 2>/dev/null; then break; fi
        sleep 0.1
      done
      kill "$_sshd_pid" 2>/dev/null || true
      wait "$_sshd_pid" 2>/dev/null || true
      _sshd_pid=""
    fi
    port=$((port + 1))
    tries=$((tries + 1))
    if [ "$tries" -ge 20 ]; then
      echo "sshd did not start; its log:" >&2
      cat "$dir/sshd.log" >&2 || true
      return 1
    fi
  done

  export PELMAR_SSH_HOST=127.0.0.1
  export PELMAR_SSH_PORT=$port
  export PELMAR_SSH_KEYDIR="$dir/keys"
  export PELMAR_SSH_HOST_KEY_PUB="$dir/host_ed25519.pub"
  export PELMAR_SSH_USER="${PELMAR_SSH_PASSWORD_USER:-$(id -un)}"
  if [ -n "${PELMAR_SSH_PASSWORD_SKIP:-}" ]; then
    export PELMAR_SSH_PASSWORD_SKIP
    echo "sshd: $PELMAR_SSH_PASSWORD_SKIP"
  else
    export PELMAR_SSH_PASSWORD_USER PELMAR_SSH_PASSWORD
  fi
  echo "sshd listening on 127.0.0.1:$port"
}

sshd_stop() {
  if [ -n "$_sshd_pid" ]; then
    kill "$_sshd_pid" 2>/dev/null || true
    wait "$_sshd_pid" 2>/dev/null || true
    _sshd_pid=""
  fi
  if [ -n "$_sshd_user_created" ]; then
    userdel "$_sshd_user_created" 2>/dev/null || true
    _sshd_user_created=""
  fi
}

# SPDX-License-Identifier: GPL-3.0-or-later
# A system bus and polkitd of the test's own, sourced by the pkexec tests. Call from inside a
# private mount namespace (unshare --mount --propagation private), as root:
#   private_polkit_start WORKDIR   → a tmpfs on /run/dbus, WORKDIR/rules laid over
#                                    /etc/polkit-1/rules.d, dbus-daemon and polkitd running
#   private_polkit_rule NAME TEXT  → a rule file in that folder (polkitd notices it by itself)
#   private_polkit_stop            → ends what start began
# Nothing of the machine's polkit is touched; skip() must be defined by the caller.
polkit_pid="" bus_pid="" polkit_rules=""

private_polkit_start() {
  local work=$1 polkitd=/usr/lib/polkit-1/polkitd
  [ -x "$polkitd" ] || skip "$polkitd is not installed (package polkitd)"
  mount -t tmpfs -o mode=0755 tmpfs /run/dbus || skip "no tmpfs on /run/dbus"
  polkit_rules="$work/rules"
  mkdir -m 0755 "$polkit_rules"
  mount --bind "$polkit_rules" /etc/polkit-1/rules.d || skip "cannot lay a rules folder over polkit's"
  bus_pid=$(dbus-daemon --system --fork --print-pid) || skip "the system bus would not start"
  "$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
  polkit_pid=$!
  local _
  for _ in $(seq 50); do
    dbus-send --system --dest=org.freedesktop.PolicyKit1 --print-reply \
      /org/freedesktop/PolicyKit1/Authority org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  skip "polkitd did not come up: $(cat "$work/polkitd.log")"
}

private_polkit_rule() {  # name text (empty text: remove the rule)
  if [ -z "$2" ]; then
    rm -f "$polkit_rules/$1.rules"
  else
    printf '%s\n' "$2" >"$polkit_rules/$1.rules"
    chmod 0644 "$polkit_rules/$1.rules"
  fi
  sleep 0.5  # polkitd notices a changed rule by itself
}

private_polkit_stop() {
  [ -n "$polkit_pid" ] && kill "$polkit_pid" 2>/dev/null && wait "$polkit_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  polkit_pid="" bus_pid=""
}

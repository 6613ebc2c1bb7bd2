#!/usr/bin/env bash
# The scan through pkexec for real: a user who is not root runs korvane-raw through polkit's exec
# action. A private mount namespace holds its own system bus and polkitd, with a rules folder of
# the test's own laid over /etc/polkit-1/rules.d; nothing of the machine's polkit is touched.
#   1. A rule grants the test user the helper's private copy: the scan runs as root and changes no
#      byte of the throwaway drive.
#   2. Without the rule, pkexec refuses (status 127, no agent) and the helper never runs.
# Exit 77 (skipped) where root, a loop device or the polkit pieces are missing.
#   pkexec.sh <korvane-raw>
set -euo pipefail
helper=$(readlink -f "$1")
user=ktest

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" -eq 0 ] || skip "needs root for a mount namespace, a loop drive and a test user"
for tool in unshare runuser pkexec dbus-daemon dbus-send losetup sha256sum; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/install-deps.sh)"
done
polkitd=/usr/lib/polkit-1/polkitd
[ -x "$polkitd" ] || skip "$polkitd is not installed (package polkitd)"
[ -x "$helper" ] || fail "no helper at $1"

if [ -z "${KORVANE_PKEXEC_NAMESPACE:-}" ]; then
  KORVANE_PKEXEC_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@" ||
    skip "unshare --mount failed"
fi

# ---- inside the private mount namespace ----
work=$(mktemp -d /var/tmp/korvane-pkexec-XXXXXX)
chmod 0711 "$work"
dev="" bus_pid="" polkit_pid=""
cleanup() {
  set +e
  [ -n "$polkit_pid" ] && kill "$polkit_pid" 2>/dev/null && wait "$polkit_pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$dev" ] && losetup -d "$dev"
  rm -rf "$work"
}
trap cleanup EXIT

id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user" ||
  skip "the test user $user could not be made"

mount -t tmpfs -o mode=0755 tmpfs /run/dbus || skip "no tmpfs on /run/dbus"
mkdir -m 0755 "$work/rules"
mount --bind "$work/rules" /etc/polkit-1/rules.d || skip "cannot lay a rules folder over polkit's"

# The user's private copy of the helper, as Korvane makes it.
mkdir -m 0700 "$work/copy"
cp "$helper" "$work/copy/korvane-raw"
chmod 0700 "$work/copy/korvane-raw"
chown -R "$user" "$work/copy"
copy="$work/copy/korvane-raw"

truncate -s 64M "$work/drive.img"
dev=$(losetup -f --show --direct-io=on "$work/drive.img") || skip "no loop device could be attached"
dd if=/dev/urandom of="$dev" bs=1M count=64 oflag=direct status=none
hashes() { for i in $(seq 0 63); do dd if="$dev" bs=1M skip="$i" count=1 iflag=direct status=none | sha256sum; done; }
before=$(hashes)

bus_pid=$(dbus-daemon --system --fork --print-pid) || skip "the system bus would not start"
"$polkitd" --no-debug >"$work/polkitd.log" 2>&1 &
polkit_pid=$!
for _ in $(seq 50); do
  dbus-send --system --dest=org.freedesktop.PolicyKit1 --print-reply \
    /org/freedesktop/PolicyKit1/Authority org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 && break
  sleep 0.1
done
dbus-send --system --dest=org.freedesktop.PolicyKit1 --print-reply \
  /org/freedesktop/PolicyKit1/Authority org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 ||
  skip "polkitd did not come up: $(cat "$work/polkitd.log")"

run_as_user() {  # prints the helper's output; returns pkexec's status
  local status=0
  runuser -u "$user" -- pkexec --disable-internal-agent "$copy" scan "$dev" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  return "$status"
}

# 1. Granted: the scan runs as root through pkexec.
cat >"$work/rules/50-korvane-test.rules" <<RULE
polkit.addRule(function(action, subject) {
  if (action.id == "org.freedesktop.policykit.exec" &&
      action.lookup("program") == "$copy" && subject.user == "$user")
    return polkit.Result.YES;
});
RULE
chmod 0644 "$work/rules/50-korvane-test.rules"
sleep 0.5  # polkitd notices a new rule by itself
status=0
run_as_user || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || fail "granted scan: status $status, $(cat "$work/err")"
grep -qx "完好的磁盘容量64M" "$work/out" || fail "granted scan: no total line"
[ "$(hashes)" = "$before" ] || fail "granted scan: the drive changed"
echo "granted: $user scanned $dev through pkexec, status 0, every MiB in place"

# 2. Refused: no rule, no agent.
rm "$work/rules/50-korvane-test.rules"
sleep 0.5
status=0
run_as_user || status=$?
[ "$status" -eq 127 ] || fail "refused scan: status $status, not 127; $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "refused scan: the helper ran: $(cat "$work/out")"
[ "$(hashes)" = "$before" ] || fail "refused scan: the drive changed"
echo "refused: status 127 ($(head -n1 "$work/err")), nothing written"

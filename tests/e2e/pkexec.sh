#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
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
[ -x "$helper" ] || fail "no helper at $1"
# shellcheck source=private-polkit.sh
. "$(dirname "$0")/private-polkit.sh"
. "$(dirname "$0")/own-namespace.sh"

own_namespace "$@"

# ---- inside the private mount namespace ----
work=$(mktemp -d /var/tmp/korvane-pkexec-XXXXXX)
chmod 0711 "$work"
dev=""
cleanup() {
  set +e
  private_polkit_stop
  [ -n "$dev" ] && losetup -d "$dev"
  rm -rf "$work"
}
trap cleanup EXIT

id "$user" >/dev/null 2>&1 || useradd --no-create-home --shell /usr/sbin/nologin "$user" ||
  id "$user" >/dev/null 2>&1 ||  # made meanwhile by another test run at once
  skip "the test user $user could not be made"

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

private_polkit_start "$work"

run_as_user() {  # prints the helper's output; returns pkexec's status
  local status=0
  runuser -u "$user" -- pkexec --disable-internal-agent "$copy" scan "$dev" \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  return "$status"
}

# 1. Granted: the scan runs as root through pkexec.
private_polkit_rule 50-korvane-test "polkit.addRule(function(action, subject) {
  if (action.id == \"org.freedesktop.policykit.exec\" &&
      action.lookup(\"program\") == \"$copy\" && subject.user == \"$user\")
    return polkit.Result.YES;
});"
status=0
run_as_user || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || fail "granted scan: status $status, $(cat "$work/err")"
grep -qx "完好的磁盘容量64M" "$work/out" || fail "granted scan: no total line"
[ "$(hashes)" = "$before" ] || fail "granted scan: the drive changed"
echo "granted: $user scanned $dev through pkexec, status 0, every MiB in place"

# 2. Refused: no rule, no agent.
private_polkit_rule 50-korvane-test ""
status=0
run_as_user || status=$?
[ "$status" -eq 127 ] || fail "refused scan: status $status, not 127; $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "refused scan: the helper ran: $(cat "$work/out")"
[ "$(hashes)" = "$before" ] || fail "refused scan: the drive changed"
echo "refused: status 127 ($(head -n1 "$work/err")), nothing written"

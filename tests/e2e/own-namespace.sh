# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end tests that run Korvane or korvane-raw as root, or mount sticks that a
# raw check unmounts. `own_namespace "$@"` runs the rest of the calling script again in a mount
# namespace of its own (unshare --mount --propagation private), where
#   - /var/lib/korvane is a tmpfs: the recovery records and pending markers are the test's alone.
#     A Korvane started as root offers to repair whatever marker it finds there first, in a box
#     named like its main window, and another test's raw check (of this run, or of a run in
#     another clone on the machine) keeps one there while a step is pending;
#   - the sticks the test mounts stay inside, and the copies of other tests' mounts that a new
#     namespace starts with are let go (leave_other_tests_mounts): kept, a copy holds the drive
#     mounted there, its device busy for the raw check or fsck that follows its unmount.
# Call it before anything is made or trapped (the script starts again); skip() must be defined.
own_namespace() {
  if [ -z "${KORVANE_E2E_NAMESPACE:-}" ]; then
    unshare --mount true 2>/dev/null || skip "unshare --mount failed"
    KORVANE_E2E_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
  fi
  leave_other_tests_mounts
  mkdir -p /var/lib/korvane
  mount -t tmpfs -o mode=0755 tmpfs /var/lib/korvane || skip "no tmpfs on /var/lib/korvane"
}

# In a namespace just made: this namespace's copies of the drives the tests mount (each in a
# korvane-* folder under /var/tmp or /tmp) go, deepest first; the drives stay mounted where their
# tests mounted them.
leave_other_tests_mounts() {
  local m copies
  copies=$(findmnt -rn -o TARGET | grep -E '^/(var/)?tmp/korvane-' | sort -r || true)
  for m in $copies; do umount -l "$m" 2>/dev/null || true; done
}

# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end tests that need a virtual display.
#
# The server takes the first display number whose sockets it can bind (-displayfd), so tests
# running at once never share one, and no lock file can be stale or raced. It never resets
# (-noreset): an X server resets when its last client leaves and refuses connections meanwhile,
# so a Korvane started just after the previous one ended (or after xdotool) failed with "could
# not connect to display". No -auth: any local user may connect — the tests' own users among
# them; -nolisten tcp keeps it local.

# xvfb_start <WxHxD> <log>: sets xvfb_pid and exports DISPLAY; returns 1 if no server came up
# within 30 s (it writes its number once it takes clients).
xvfb_start() {
  local screen=$1 log=$2 number
  number=$(mktemp "${TMPDIR:-/tmp}/korvane-display-XXXXXX")
  Xvfb -displayfd 9 -noreset -screen 0 "$screen" -nolisten tcp 9>"$number" >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 600); do
    grep -q '^[0-9][0-9]*$' "$number" && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  DISPLAY=:$(head -n1 "$number")
  rm -f "$number"
  export DISPLAY
  if [ "$DISPLAY" = ":" ]; then
    kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
    return 1
  fi
}

xvfb_stop() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
  return 0
}

# run_in_xvfb <WxHxD> <command...>: the command under its own server; its exit status.
run_in_xvfb() {
  local screen=$1 log status=0
  shift
  log=$(mktemp "${TMPDIR:-/tmp}/korvane-xvfb-XXXXXX.log")
  if ! xvfb_start "$screen" "$log"; then
    echo "Xvfb did not start: $(cat "$log")"
    rm -f "$log"
    return 1
  fi
  "$@" || status=$?
  xvfb_stop
  rm -f "$log"
  return "$status"
}

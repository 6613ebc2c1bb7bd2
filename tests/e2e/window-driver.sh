# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the end-to-end drivers that run inside a virtual display: how they start Korvane,
# find its window and click where the dialog template puts a control.
# Reads: scale (the Qt scale factor, 1 unless set); fail_shot (a screenshot taken on failure).
# Sets: pid (Korvane's), wid and the window's X, Y, WIDTH, HEIGHT.
scale=${scale:-1}

fail() {
  echo "FAIL: $*"
  [ -n "${fail_shot:-}" ] && import -window root "$fail_shot" 2>/dev/null
  [ -n "${pid:-}" ] && kill -TERM "$pid" 2>/dev/null
  exit 1
}

click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; sleep 0.4; }

# The first visible window whose name matches the pattern, waited for up to 30 s; empty if none.
find_window() {
  local found=""
  for _ in $(seq 150); do
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
    [ -n "$found" ] && break
    sleep 0.2
  done
  echo "$found"
}

# Runs the command every half second until it succeeds, for up to `seconds`: its last status.
within() {  # seconds command...
  local seconds=$1 _
  shift
  for _ in $(seq $((seconds * 2 - 1))); do
    "$@" && return 0
    sleep 0.5
  done
  "$@"
}

# Esc to a window, which must then be gone within 10 s: close_with_esc WINDOW NAME-PATTERN FAILURE.
close_with_esc() {
  xdotool windowfocus --sync "$1" key Escape
  within 10 window_gone "$2" || fail "$3"
}
window_gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Dialog units to window pixels: the window's size over the main dialog's (223 x 295 units), and
# the pages' origin in the window (the tab control's margin and row, fixed pixels times the scale).
px() { echo $(( $1 * WIDTH / 223 + 16 * scale )); }
py() { echo $(( $1 * HEIGHT / 295 + 36 * scale )); }
# The test page's raw checks, two by two (res/templates.cpp): their indicators.
box_read_scan() { click "$(px 27)" "$(py 89)"; }   # 只读扫描, 1027 at 17,83
box_capacity() { click "$(px 115)" "$(py 89)"; }   # 黑块检测, 1011 at 105,83
box_scan() { click "$(px 27)" "$(py 103)"; }       # 坏块检测, 1010 at 17,97
box_verify() { click "$(px 115)" "$(py 103)"; }    # 全盘写满校验, 1016 at 105,97

# Starts the given command in the background and waits for its main window (30 s at most).
start_korvane() {
  "$@" &
  pid=$!
  wait_window
}

wait_window() {
  wid=""
  for _ in $(seq 150); do
    wid=$(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    sleep 0.2
  done
  [ -n "$wid" ] || fail "the main window did not appear${window_log:+: $(cat "$window_log")}"
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$wid")"
}

# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by window tests: a korvane-raw that notes each run in a log, then becomes the real one
# (same process, same arguments), so that a test sees every run however short it is. A check of
# a small or wrapping stick can end between two looks at the process list.
#   install_logging_helper WRAPPER REAL LOG   WRAPPER stands where Korvane looks for korvane-raw
#   helper_runs LOG                           how many runs have started so far
#   wait_helper_runs LOG COUNT [SECONDS]      waits for runs past the first COUNT, then until none
#                                             of them runs for a second; prints their arguments
#                                             from --gui on, one run a line (1: none in time)
install_logging_helper() {
  cat >"$1" <<EOF
#!/bin/sh
printf '%s %s\n' "\$\$" "\$*" >>'$3'
exec '$2' "\$@"
EOF
  chmod 0755 "$1"
  : >"$3"
}

helper_runs() { wc -l <"$1"; }

# A run is over once its process is gone or a zombie that Korvane has not reaped yet.
helper_running() {  # pid
  [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null
}

wait_helper_runs() {
  local log=$1 count=$2 ticks=$((${3:-60} * 10)) i=0 quiet=0 running p _
  until [ "$(helper_runs "$log")" -gt "$count" ]; do
    i=$((i + 1))
    [ "$i" -le "$ticks" ] || return 1
    sleep 0.1
  done
  while [ "$quiet" -lt 10 ]; do
    running=0
    while read -r p _; do
      if helper_running "$p"; then running=1; fi
    done < <(tail -n +"$((count + 1))" "$log")
    if [ "$running" = 1 ]; then quiet=0; else quiet=$((quiet + 1)); fi
    i=$((i + 1))
    [ "$i" -le $((ticks * 4)) ] || return 1
    sleep 0.1
  done
  tail -n +"$((count + 1))" "$log" | sed 's/^[0-9]* //; s/.*--gui/--gui/; s/ *$//'
}

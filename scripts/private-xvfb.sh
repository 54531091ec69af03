# Sourced by the scripts that run the demo on a private X server.
#
# wait_exit PID SECONDS: waits for a process to end and sets `exit_code`.
#
# start_private_xvfb DIR [SCREEN]: starts Xvfb on a free display number, which
# it reports itself through a descriptor, with one screen of SCREEN
# (WIDTHxHEIGHTxDEPTH, 640x480x24 unless given). Sets `xvfb` (its process id) and
# `xvfb_display` (":N"). Returns 1 when it has not started within 5 s; its
# output is in DIR/xvfb.log either way. The server does not reset when its
# last client leaves, so what one client sets (xrdb's resources) stays for
# the next.
#
# Servers started at the same moment by tests that run in parallel can race
# for a number: the one that loses may report it and then end. So the server
# counts as started only once it answers (xdpyinfo), and it is tried again,
# up to three times, when it does not.
start_private_xvfb() {
  local dir=$1 screen=${2:-640x480x24} attempt try
  for try in 1 2 3; do
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "$screen" 3>"$dir/display" 2>"$dir/xvfb.log" &
    xvfb=$!
    for attempt in $(seq 100); do
      [ -s "$dir/display" ] && break
      sleep 0.05
    done
    if [ -s "$dir/display" ]; then
      xvfb_display=":$(head -n 1 "$dir/display")"
      for attempt in $(seq 40); do
        kill -0 "$xvfb" 2>/dev/null || break
        if ! command -v xdpyinfo >/dev/null || xdpyinfo -display "$xvfb_display" >/dev/null 2>&1; then
          return 0
        fi
        sleep 0.05
      done
    fi
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
  done
  return 1
}

# Waits up to $2 seconds for process $1 to end and sets $exit_code.
wait_exit() {
    local pid=$1 limit=$(($2 * 20)) i
    for ((i = 0; i < limit; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && return 1
    exit_code=0
    wait "$pid" || exit_code=$?
}

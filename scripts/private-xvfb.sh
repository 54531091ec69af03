# Sourced by the scripts that run the demo on a private X server.
#
# start_private_xvfb DIR [SCREEN]: starts Xvfb on a free display number, which
# it reports itself through a descriptor, with one screen of SCREEN
# (WIDTHxHEIGHTxDEPTH, 640x480x24 unless given). Sets `xvfb` (its process id) and
# `xvfb_display` (":N"). Returns 1 when it has not started within 5 s; its
# output is in DIR/xvfb.log either way.
start_private_xvfb() {
  local dir=$1 screen=${2:-640x480x24} attempt
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$screen" 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  for attempt in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.05
  done
  if [ ! -s "$dir/display" ]; then
    kill "$xvfb" 2>/dev/null
    xvfb=""
    return 1
  fi
  xvfb_display=":$(head -n 1 "$dir/display")"
}

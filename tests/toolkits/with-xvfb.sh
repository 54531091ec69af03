#!/usr/bin/env bash
# Runs a command on a private X server: with-xvfb.sh OUTDIR COMMAND...
set -euo pipefail
. "$(dirname "$0")/../../scripts/private-xvfb.sh"
out=$1
shift
mkdir -p "$out"
xvfb=""
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true' EXIT
start_private_xvfb "$out" || { echo "Xvfb did not start: $(cat "$out/xvfb.log")" >&2; exit 1; }
export DISPLAY=$xvfb_display DBUS_SESSION_BUS_ADDRESS=disabled: GTK_A11Y=none NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
"$@"

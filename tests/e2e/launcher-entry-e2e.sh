#!/usr/bin/env bash
# A hidden program's task bar progress on a private session bus:
#   launcher-entry-e2e.sh PROBE OUTDIR
# Starts a session bus of its own (dbus-run-session) and dbus-monitor on it,
# runs the probe (a form whose TaskbarGauge is a gauge at 30 of 100, no
# window shown), and checks the com.canonical.Unity.LauncherEntry Update
# signals it sent: the desktop id, progress 0.3, progress-visible true;
# then urgent for an error and a hidden bar for a busy gauge.
set -euo pipefail
probe=$1 out=$2

fail() {
    echo "FAIL: $*" >&2
    echo "logs are in $out" >&2
    exit 1
}

if [ -z "${GLEAM_PRIVATE_SESSION:-}" ]; then
    rm -rf "$out"
    mkdir -p "$out"
    command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (scripts/install-deps.sh installs dbus)"
    exec dbus-run-session -- env GLEAM_PRIVATE_SESSION=1 "$0" "$@"
fi

# One run of the probe, its signals in $out/$1.log.
watch() {
    local name=$1
    shift
    dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" >"$out/$name.log" 2>&1 &
    local monitor=$!
    # The monitor is listening once it has said so on its own bus name.
    for _ in $(seq 50); do
        grep -q 'member=NameAcquired\|NameLost\|signal' "$out/$name.log" 2>/dev/null && break
        sleep 0.1
    done
    "$probe" "$@" || fail "$name: the probe failed"
    for _ in $(seq 50); do
        [ "$(grep -c 'member=Update' "$out/$name.log")" -ge "${expect:-1}" ] && break
        sleep 0.1
    done
    kill "$monitor" 2>/dev/null || true
    wait "$monitor" 2>/dev/null || true
}

# The first Update: the desktop id, 0.3, visible, not urgent.
expect=2 watch plain
first=$(awk '/member=Update/{n++} n==1' "$out/plain.log")
grep -q 'string "application://gleamgauge-demo.desktop"' <<<"$first" || fail "no Update for the desktop id"
grep -A1 'string "progress"$' <<<"$first" | grep -q 'double 0.3$' || fail "progress is not 0.3"
grep -A1 'string "progress-visible"' <<<"$first" | grep -q 'boolean true' || fail "progress is not visible"
grep -A1 'string "urgent"' <<<"$first" | grep -q 'boolean false' || fail "urgent without an error"
# The form's end hides the bar.
last=$(awk '/member=Update/{n++} n==2' "$out/plain.log")
grep -A1 'string "progress-visible"' <<<"$last" | grep -q 'boolean false' || fail "the bar stays after the form ends"

expect=3 watch error error
second=$(awk '/member=Update/{n++} n==2' "$out/error.log")
grep -A1 'string "urgent"' <<<"$second" | grep -q 'boolean true' || fail "an error is not urgent"
grep -A1 'string "progress"$' <<<"$second" | grep -q 'double 0.3$' || fail "an error loses its fraction"

expect=3 watch marquee marquee
second=$(awk '/member=Update/{n++} n==2' "$out/marquee.log")
grep -A1 'string "progress-visible"' <<<"$second" | grep -q 'boolean false' || fail "a busy gauge shows a fraction"
echo "launcher entry: progress 0.3 visible; error urgent; busy hidden"

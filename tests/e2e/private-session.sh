# Sourced by the accessibility checks: a session bus of their own, and
# at-spi2-core's accessibility bus on it, so that no check reaches the
# desktop's buses. The caller defines fail.
#
#   enter_private_session LOG "$0" "$@"
#       runs the script again inside dbus-run-session, once, the bus
#       daemons' noise going to LOG; inside, stderr is the script's again.
#   start_accessibility_bus LOG
#       starts the bus launcher (launcher_pid), its output to LOG, and waits
#       until it answers on the session bus. On an X server (DISPLAY) the
#       launcher also publishes the bus there, so start that first.

enter_private_session() {
    local log=$1
    shift
    if [ -z "${GLEAM_PRIVATE_SESSION:-}" ]; then
        command -v dbus-run-session >/dev/null || fail "dbus-run-session is missing (scripts/install-deps.sh installs dbus)"
        # The script's own stderr waits on fd 3 meanwhile.
        exec 3>&2
        exec dbus-run-session -- env GLEAM_PRIVATE_SESSION=1 "$@" 2>"$log"
    fi
    exec 2>&3 3>&-
}

start_accessibility_bus() {
    local launcher
    launcher=$(dpkg -L at-spi2-core 2>/dev/null | grep '/at-spi-bus-launcher$' | head -n 1)
    [ -x "$launcher" ] || fail "at-spi2-core's bus launcher is missing (scripts/install-deps.sh installs at-spi2-core)"
    # The launcher takes the name org.a11y.Bus on the session bus and starts
    # the accessibility bus at once.
    "$launcher" --launch-immediately >"$1" 2>&1 &
    launcher_pid=$!
    for _ in $(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 &&
            return 0
        sleep 0.05
    done
}

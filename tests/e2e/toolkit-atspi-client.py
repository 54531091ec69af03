#!/usr/bin/python3
"""What a screen reader finds in a toolkit's window holding the gauge widget.

Looks for the application with the frame "GleamGauge v1.5" (GLEAM_PROGRAM_PID
names its process), finds the progress bar in it and checks its value (25 of
0..50, through the Value interface), then ticks the "Marquee mode" check box
through its action and waits for the progress bar to turn busy. Exit code 0
when every check holds, 1 with a message otherwise.
"""
import os
import subprocess
import sys
import time

import pyatspi

TITLE = "GleamGauge v1.5"


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def find(node, match, depth=0):
    if node is None or depth > 30:
        return None
    if match(node):
        return node
    for i in range(node.childCount):
        try:
            found = find(node.getChildAtIndex(i), match, depth + 1)
        except Exception:
            continue
        if found is not None:
            return found
    return None


def application(pid, deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid and find(
                        app, lambda n: n.getRole() == pyatspi.ROLE_FRAME and n.name == TITLE):
                    return app
            except Exception:
                pass
        time.sleep(0.1)
    fail("no application of process %d with the frame '%s' on the accessibility bus" % (pid, TITLE))


def main():
    pid = int(os.environ["GLEAM_PROGRAM_PID"])
    deadline = time.time() + 20
    app = application(pid, deadline)
    bar = find(app, lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR)
    if bar is None:
        fail("the window holds no progress bar")
    value = bar.queryValue()
    if (value.currentValue, value.minimumValue, value.maximumValue) != (25, 0, 50):
        fail("the progress bar's value is %s of %s..%s, not 25 of 0..50" %
             (value.currentValue, value.minimumValue, value.maximumValue))
    print("progress bar: %s of %s..%s" % (value.currentValue, value.minimumValue, value.maximumValue))
    if bar.getState().contains(pyatspi.STATE_BUSY):
        fail("the progress bar is busy before the box is ticked")

    box = find(app, lambda n: n.getRole() == pyatspi.ROLE_CHECK_BOX and n.name == "Marquee mode")
    if box is None:
        fail("the window holds no check box 'Marquee mode'")
    action = box.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if names:
        index = next((i for i, n in enumerate(names) if n.lower() in ("click", "toggle", "press", "activate")), 0)
        action.doAction(index)
        how = "through the action '%s'" % names[index]
    else:
        # A check box without actions (GTK 4.8's) is clicked where its
        # extents say it is.
        box_at = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x, y = box_at.x + min(6, box_at.width // 2), box_at.y + box_at.height // 2
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        how = "with a click at %d, %d" % (x, y)
    while time.time() < deadline:
        if bar.getState().contains(pyatspi.STATE_BUSY):
            print("ticked %s: the progress bar is busy" % how)
            return
        time.sleep(0.05)
    fail("the progress bar did not turn busy after the box was ticked (actions: %s)" % names)


main()
